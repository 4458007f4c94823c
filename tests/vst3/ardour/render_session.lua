-- Renders the test signal through the ZekTestEffect VST3 in a headless Ardour session.
-- ZEK_SESSION_DIR names the session folder to create; ZEK_FRAMES the length of each render.
-- Prints "ZEK_LATENCY n" and one "ZEK_RENDER label channel path" line per rendered file.

local session_dir = assert (os.getenv ("ZEK_SESSION_DIR"))
local frames = assert (tonumber (os.getenv ("ZEK_FRAMES")))

assert (AudioEngine:set_backend ("None (Dummy)", "", ""))
assert (create_session (session_dir, "zekrender", 48000))

local tracks = Session:new_audio_track (2, 2, nil, 1, "Render", ARDOUR.PresentationInfo.max_order,
	ARDOUR.TrackMode.Normal, true, false)
local track = tracks:front ()

local generator = ARDOUR.LuaAPI.new_luaproc (Session, "Zek Test Signal")
assert (not generator:isnil (), "the test signal script was not found")
assert (track:add_processor_by_index (generator, 0, nil, true) == 0)

local effect = ARDOUR.LuaAPI.new_plugin (Session, "ZekTestEffect", ARDOUR.PluginType.VST3, "")
assert (not effect:isnil (), "the ZekTestEffect VST3 was not found")
assert (track:add_processor_by_index (effect, 1, nil, true) == 0)
print ("ZEK_LATENCY", effect:signal_latency ())

local function render (label, endpoint)
	local region = track:bounce_range (0, frames, ARDOUR.InterThreadInfo (), endpoint, true, label)
	assert (not region:isnil (), "bounce failed: " .. label)
	for channel = 0, 1 do
		print ("ZEK_RENDER", label, channel, region:source (channel):to_filesource ():path ())
	end
end

-- The signal itself, then the effect with its polarity switch on and off.
render ("dry", generator)
assert (ARDOUR.LuaAPI.set_processor_param (effect, 0, 1))
render ("inverted", effect)
assert (ARDOUR.LuaAPI.set_processor_param (effect, 0, 0))
render ("straight", effect)

close_session ()
print ("ZEK_DONE")
