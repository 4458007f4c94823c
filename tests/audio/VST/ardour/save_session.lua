-- First process: a headless session with the test signal and the LMN-226 glue test bundle on one track, its
-- polarity on and its delay set; renders through it, saves the session and prints what it set.
-- ZEK_SESSION_DIR names the session folder to create; ZEK_FRAMES the length of the render.
-- A second track renders a constant signal through the same settings.
-- Prints "ZEK_PARAM index value", "ZEK_RENDER label channel path" and "ZEK_DONE".

local session_dir = assert (os.getenv ("ZEK_SESSION_DIR"))
local frames = assert (tonumber (os.getenv ("ZEK_FRAMES")))

assert (AudioEngine:set_backend ("None (Dummy)", "", ""))
assert (create_session (session_dir, "zekglue", 48000))

local tracks = Session:new_audio_track (2, 2, nil, 1, "Render", ARDOUR.PresentationInfo.max_order,
	ARDOUR.TrackMode.Normal, true, false)
local track = tracks:front ()

local generator = ARDOUR.LuaAPI.new_luaproc (Session, "Zek Test Signal")
assert (not generator:isnil (), "the test signal script was not found")
assert (track:add_processor_by_index (generator, 0, nil, true) == 0)

local effect = ARDOUR.LuaAPI.new_plugin (Session, "LMN-226", ARDOUR.PluginType.VST3, "")
assert (not effect:isnil (), "the LMN-226 glue test bundle was not found")
assert (track:add_processor_by_index (effect, 1, nil, true) == 0)

-- Polarity (parameter 1) on, delay (parameter 2) a quarter of its range.
assert (ARDOUR.LuaAPI.set_processor_param (effect, 1, 1))
assert (ARDOUR.LuaAPI.set_processor_param (effect, 2, 0.25))

-- A second track with a constant signal and the same settings: its renders do not depend on when they start.
local constant_tracks = Session:new_audio_track (2, 2, nil, 1, "Constant", ARDOUR.PresentationInfo.max_order,
	ARDOUR.TrackMode.Normal, true, false)
local constant_track = constant_tracks:front ()
local constant = ARDOUR.LuaAPI.new_luaproc (Session, "Zek Glue Constant")
assert (not constant:isnil (), "the constant signal script was not found")
assert (constant_track:add_processor_by_index (constant, 0, nil, true) == 0)
local constant_effect = ARDOUR.LuaAPI.new_plugin (Session, "LMN-226", ARDOUR.PluginType.VST3, "")
assert (not constant_effect:isnil ())
assert (constant_track:add_processor_by_index (constant_effect, 1, nil, true) == 0)
assert (ARDOUR.LuaAPI.set_processor_param (constant_effect, 1, 1))
assert (ARDOUR.LuaAPI.set_processor_param (constant_effect, 2, 0.25))

local plugin = effect:to_insert ():plugin (0)
for i = 0, plugin:parameter_count () - 1 do
	print ("ZEK_PARAM", i, ARDOUR.LuaAPI.get_processor_param (effect, i, false))
end

local region = track:bounce_range (0, frames, ARDOUR.InterThreadInfo (), effect, true, "before")
assert (not region:isnil (), "bounce failed")
for channel = 0, 1 do
	print ("ZEK_RENDER", "before", channel, region:source (channel):to_filesource ():path ())
end

region = constant_track:bounce_range (0, frames, ARDOUR.InterThreadInfo (), constant_effect, true, "constant-before")
assert (not region:isnil (), "bounce failed")
for channel = 0, 1 do
	print ("ZEK_RENDER", "constant-before", channel, region:source (channel):to_filesource ():path ())
end

assert (Session:save_state ("", false, false, false, false, false) == 0, "saving failed")
close_session ()
print ("ZEK_DONE")
