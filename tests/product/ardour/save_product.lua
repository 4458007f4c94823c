-- First process: a headless session with the test signal and LMN-226 (its default program) on one track;
-- renders through it, then sets the delay of the left channel, the polarity of the right one and the output
-- gain, saves the session and prints the values.
-- ZEK_SESSION_DIR names the session folder to create; ZEK_FRAMES the length of the render.
-- Prints "ZEK_PARAM index value", "ZEK_RENDER label channel path" and "ZEK_DONE".

local session_dir = assert (os.getenv ("ZEK_SESSION_DIR"))
local frames = assert (tonumber (os.getenv ("ZEK_FRAMES")))

assert (AudioEngine:set_backend ("None (Dummy)", "", ""))
assert (create_session (session_dir, "zekproduct", 48000))

local tracks = Session:new_audio_track (2, 2, nil, 1, "Render", ARDOUR.PresentationInfo.max_order,
	ARDOUR.TrackMode.Normal, true, false)
local track = tracks:front ()

local generator = ARDOUR.LuaAPI.new_luaproc (Session, "Zek Test Signal")
assert (not generator:isnil (), "the test signal script was not found")
assert (track:add_processor_by_index (generator, 0, nil, true) == 0)

local effect = ARDOUR.LuaAPI.new_plugin (Session, "LMN-226", ARDOUR.PluginType.VST3, "")
assert (not effect:isnil (), "LMN-226 was not found")
assert (track:add_processor_by_index (effect, 1, nil, true) == 0)

local region = track:bounce_range (0, frames, ARDOUR.InterThreadInfo (), effect, true, "default")
assert (not region:isnil (), "bounce failed")
for channel = 0, 1 do
	print ("ZEK_RENDER", "default", channel, region:source (channel):to_filesource ():path ())
end

-- DelayL (6) +1 ms, PhInvR (11) on, OGain (14) +6 dB.
assert (ARDOUR.LuaAPI.set_processor_param (effect, 6, 0.525))
assert (ARDOUR.LuaAPI.set_processor_param (effect, 11, 1))
assert (ARDOUR.LuaAPI.set_processor_param (effect, 14, 0.75))

local plugin = effect:to_insert ():plugin (0)
for i = 0, plugin:parameter_count () - 1 do
	print ("ZEK_PARAM", i, ARDOUR.LuaAPI.get_processor_param (effect, i, false))
end

assert (Session:save_state ("", false, false, false, false, false) == 0, "saving failed")
close_session ()
print ("ZEK_DONE")
