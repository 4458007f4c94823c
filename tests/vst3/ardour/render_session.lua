-- Renders the test signal through the ZekTestEffect VST3 in a headless Ardour session: the signal itself,
-- then the effect with its polarity switch on and off.
-- Prints "ZEK_VALUE latency n", the renders "dry", "inverted" and "straight", and "ZEK_DONE".

local zek = dofile (os.getenv ("ZEK_ARDOUR_SUPPORT") .. "/zek_session.lua")

zek.create ("zekrender")
local track = zek.add_track ("Render")
local generator = zek.add_generator (track, 0)
local effect = zek.add_vst3 (track, "ZekTestEffect", 1)
zek.value ("latency", effect:signal_latency ())

zek.render (track, "dry", generator)
zek.set (effect, 0, 1)
zek.render (track, "inverted", effect)
zek.set (effect, 0, 0)
zek.render (track, "straight", effect)

zek.finish ()
