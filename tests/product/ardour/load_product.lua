-- Second process: loads the session that save_product.lua saved and reads LMN-226's parameters back.
-- ZEK_SESSION_DIR names the session folder.
-- Prints "ZEK_PARAM index value" and "ZEK_DONE".

local session_dir = assert (os.getenv ("ZEK_SESSION_DIR"))

assert (AudioEngine:set_backend ("None (Dummy)", "", ""))
assert (load_session (session_dir, "zekproduct"), "loading failed")

local route = Session:route_by_name ("Render")
assert (not route:isnil (), "the track is missing")
local effect = route:nth_plugin (1)
assert (not effect:isnil (), "the effect is missing")

local plugin = effect:to_insert ():plugin (0)
for i = 0, plugin:parameter_count () - 1 do
	print ("ZEK_PARAM", i, ARDOUR.LuaAPI.get_processor_param (effect, i, false))
end

close_session ()
print ("ZEK_DONE")
