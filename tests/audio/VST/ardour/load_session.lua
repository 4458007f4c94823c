-- Second process: loads the session that save_session.lua saved, reads the glue test bundle's parameters
-- back and renders through it again.
-- ZEK_SESSION_DIR names the session folder; ZEK_FRAMES the length of the render.
-- Prints "ZEK_PARAM index value", "ZEK_RENDER label channel path" and "ZEK_DONE".

local session_dir = assert (os.getenv ("ZEK_SESSION_DIR"))
local frames = assert (tonumber (os.getenv ("ZEK_FRAMES")))

assert (AudioEngine:set_backend ("None (Dummy)", "", ""))
assert (load_session (session_dir, "zekglue"), "loading failed")

local route = Session:route_by_name ("Render")
assert (not route:isnil (), "the track is missing")
local track = route:to_track ()
local effect = route:nth_plugin (1)
assert (not effect:isnil (), "the effect is missing")

local plugin = effect:to_insert ():plugin (0)
for i = 0, plugin:parameter_count () - 1 do
	print ("ZEK_PARAM", i, ARDOUR.LuaAPI.get_processor_param (effect, i, false))
end

local region = track:bounce_range (0, frames, ARDOUR.InterThreadInfo (), effect, true, "after")
assert (not region:isnil (), "bounce failed")
for channel = 0, 1 do
	print ("ZEK_RENDER", "after", channel, region:source (channel):to_filesource ():path ())
end

local constant_route = Session:route_by_name ("Constant")
assert (not constant_route:isnil (), "the constant track is missing")
local constant_effect = constant_route:nth_plugin (1)
assert (not constant_effect:isnil (), "the constant track's effect is missing")
region = constant_route:to_track ():bounce_range (0, frames, ARDOUR.InterThreadInfo (), constant_effect, true,
	"constant-after")
assert (not region:isnil (), "bounce failed")
for channel = 0, 1 do
	print ("ZEK_RENDER", "constant-after", channel, region:source (channel):to_filesource ():path ())
end

close_session ()
print ("ZEK_DONE")
