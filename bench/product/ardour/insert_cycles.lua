-- One Ardour session (48 kHz, 256-sample cycles, the dummy backend) with each insert of ZEK_INSERTS on its own
-- stereo track behind the test signal, rolling for ZEK_CYCLES cycles; then Ardour's own timing of each insert
-- (the plug-in's run in its processor chain, microseconds per cycle) as
--   ZEK_CYCLE track insert min max mean deviation
-- ZEK_INSERTS is a comma-separated list of TYPE:NAME (VST3:LMN-226, LV2:uri), one track each in that order (a
-- name may repeat); with ZEK_ACTIVE set, LMN-226 runs with both delays, the right polarity and both phase
-- rotations on. ZEK_THREADS: Ardour's DSP threads (its "processor usage"; empty: its own default, all cores
-- but one); the threads the engine runs are printed as "ZEK_THREADS n".
local session_dir = assert (os.getenv ("ZEK_SESSION_DIR"))
local cycles = tonumber (os.getenv ("ZEK_CYCLES") or "3000")
local insert_list = assert (os.getenv ("ZEK_INSERTS"))
local active = (os.getenv ("ZEK_ACTIVE") or "") ~= ""
local threads = tonumber (os.getenv ("ZEK_THREADS") or "")

if threads then
	ARDOUR.config ():set_processor_usage (threads)
end
assert (AudioEngine:set_backend ("None (Dummy)", "", ""))
AudioEngine:set_buffer_size (256)
assert (create_session (session_dir, "cycles", 48000), "creating the session failed")
assert (Session:get_block_size () == 256, "the engine does not run 256-sample cycles")

-- LMN-226's parameters by host index: PhEnab, DlyEnab, DelayL (+3.2 ms of -20..20), DelayR (-1.7 ms), PhaseL
-- (35 degrees of -90..90), PhaseR (-50 degrees), PhInvR.
local kActive = { { 2, 1 }, { 3, 1 }, { 6, 0.58 }, { 7, 0.4575 }, { 8, 125 / 180 }, { 9, 40 / 180 }, { 11, 1 } }

local inserts = {}
for entry in string.gmatch (insert_list, "[^,]+") do
	local kind, name = entry:match ("^(%w+):(.+)$")
	assert (kind == "VST3" or kind == "LV2", "not TYPE:NAME: " .. entry)
	local track = Session:new_audio_track (2, 2, nil, 1, "T" .. (#inserts + 1), ARDOUR.PresentationInfo.max_order,
		ARDOUR.TrackMode.Normal, true, false):front ()
	local generator = ARDOUR.LuaAPI.new_luaproc (Session, "Zek Test Signal")
	assert (not generator:isnil (), "the test signal script was not found")
	assert (track:add_processor_by_index (generator, 0, nil, true) == 0)
	local plugin = ARDOUR.LuaAPI.new_plugin (Session, name, kind == "LV2" and ARDOUR.PluginType.LV2 or
		ARDOUR.PluginType.VST3, "")
	assert (not plugin:isnil (), "the plug-in " .. name .. " was not found")
	assert (track:add_processor_by_index (plugin, 1, nil, true) == 0, "adding " .. name .. " failed")
	if active and name == "LMN-226" then
		for _, setting in ipairs (kActive) do
			assert (ARDOUR.LuaAPI.set_processor_param (plugin, setting[1], setting[2]))
		end
	end
	inserts[#inserts + 1] = { name, plugin:to_insert () }
end

-- Past the start and the cross-fades, then the timed cycles.
assert (ARDOUR.LuaAPI.wait_for_process_callback (32, 5000), "the engine does not run")
Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
assert (ARDOUR.LuaAPI.wait_for_process_callback (200, 5000))

-- The engine's process threads (named "RT-..." by Ardour 7).
local stat = io.open ("/proc/self/stat")
local pid = stat:read ("*l"):match ("^(%d+)")
stat:close ()
local comm = io.popen ("cat /proc/" .. pid .. "/task/*/comm")
local rt = 0
for line in comm:lines () do
	if line:match ("^RT%-") then
		rt = rt + 1
	end
end
comm:close ()
print ("ZEK_THREADS", rt)

for _, insert in ipairs (inserts) do
	insert[2]:clear_stats ()
end
assert (ARDOUR.LuaAPI.wait_for_process_callback (cycles, 1000 * cycles))
for index, insert in ipairs (inserts) do
	local valid, stats = insert[2]:get_stats (0, 0, 0, 0)
	assert (valid, "no timing for " .. insert[1])
	print ("ZEK_CYCLE", index, insert[1], stats[1], stats[2], stats[3], stats[4])
end
-- Out before the session closes (Ardour 7.3 crashes at times while it closes a large session).
io.stdout:flush ()
close_session ()
