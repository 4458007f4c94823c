-- One Ardour session (48 kHz, 256-sample cycles, the dummy backend, rolling) with ZEK_TRACKS stereo tracks
-- behind the test signal; ZEK_INSERT (TYPE:NAME) is then added to the tracks one at a time, and the process's
-- proportional set size (PSS, /proc/self/smaps_rollup) is printed before the first, after each count of
-- ZEK_STEPS (a comma-separated list of counts), and after all the inserts are removed again:
--   ZEK_PSS label count kB
-- The inserts run ZEK_SETTLE cycles before each reading; no editor is opened.
local session_dir = assert (os.getenv ("ZEK_SESSION_DIR"))
local entry = assert (os.getenv ("ZEK_INSERT"))
local tracks = tonumber (os.getenv ("ZEK_TRACKS") or "32")
local settle = tonumber (os.getenv ("ZEK_SETTLE") or "200")
local steps = {}
for s in string.gmatch (os.getenv ("ZEK_STEPS") or "1,8,32", "[^,]+") do
	steps[tonumber (s)] = true
end
local kind, name = entry:match ("^(%w+):(.+)$")
assert (kind == "VST3" or kind == "LV2", "not TYPE:NAME: " .. entry)

assert (AudioEngine:set_backend ("None (Dummy)", "", ""))
AudioEngine:set_buffer_size (256)
assert (create_session (session_dir, "memory", 48000), "creating the session failed")

local function pss ()
	local f = assert (io.open ("/proc/self/smaps_rollup"))
	local kb = 0
	for line in f:lines () do
		local v = line:match ("^Pss:%s+(%d+) kB")
		if v then
			kb = tonumber (v)
		end
	end
	f:close ()
	return kb
end

local track_list = {}
for i = 1, tracks do
	local track = Session:new_audio_track (2, 2, nil, 1, "T" .. i, ARDOUR.PresentationInfo.max_order,
		ARDOUR.TrackMode.Normal, true, false):front ()
	local generator = ARDOUR.LuaAPI.new_luaproc (Session, "Zek Test Signal")
	assert (not generator:isnil (), "the test signal script was not found")
	assert (track:add_processor_by_index (generator, 0, nil, true) == 0)
	track_list[i] = track
end
assert (ARDOUR.LuaAPI.wait_for_process_callback (32, 5000), "the engine does not run")
Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
assert (ARDOUR.LuaAPI.wait_for_process_callback (settle, 100 * settle))
print ("ZEK_PSS", "before", 0, pss ())

local added = {}
for i = 1, tracks do
	local plugin = ARDOUR.LuaAPI.new_plugin (Session, name, kind == "LV2" and ARDOUR.PluginType.LV2 or
		ARDOUR.PluginType.VST3, "")
	assert (not plugin:isnil (), "the plug-in " .. name .. " was not found")
	assert (track_list[i]:add_processor_by_index (plugin, 1, nil, true) == 0, "adding " .. name .. " failed")
	added[i] = plugin
	if steps[i] then
		assert (ARDOUR.LuaAPI.wait_for_process_callback (settle, 100 * settle))
		print ("ZEK_PSS", "inserts", i, pss ())
		io.stdout:flush ()
	end
end

for i = 1, tracks do
	assert (track_list[i]:remove_processor (added[i], nil, true) == 0, "removing an insert failed")
	added[i] = nil
end
assert (ARDOUR.LuaAPI.wait_for_process_callback (settle, 100 * settle))
print ("ZEK_PSS", "removed", 0, pss ())
io.stdout:flush ()
close_session ()
