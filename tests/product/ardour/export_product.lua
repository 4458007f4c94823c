-- Third process: a real-time export with automation, as a user makes one. A session of its own at 48 kHz with
-- 512-sample cycles; the track "Automated" plays the sawtooth ("in-saw") into LMN-226, whose controls follow
-- automation in Play mode, one step after the other, ZEK_STEP_SPACING frames apart from ZEK_STEP_FRAME on,
-- each inside a cycle (not at a cycle boundary): OGain from 0 dB down to -6 dB on a short ramp, then DelayL,
-- SideMix and Pan each moved and brought back, Bypass on and off, FMono on and off, PhInvL on with the phase
-- rotation running, and PhaseL from 0 to +45 degrees on a short ramp. Ardour keeps automation in musical time
-- (ticks of about 12.5 samples), so the frames where each step leaves its old value and reaches its new one
-- are read back from the lists and printed ("ZEK_VALUE step-NAME-start FRAME", "ZEK_VALUE step-NAME-end
-- FRAME"; the OGain ramp's also as "ramp-start" and "ramp-end"), and so is the track's latency as Ardour
-- compensates it ("ZEK_VALUE latency FRAMES"). The session's master (the track alone) is exported in real
-- time as a stereo 32-bit float WAV file ("ZEK_VALUE export PATH"); then "ZEK_DONE".

local zek = dofile (os.getenv ("ZEK_ARDOUR_SUPPORT") .. "/zek_session.lua")
local step = assert (tonumber (os.getenv ("ZEK_STEP_FRAME")))
local spacing = assert (tonumber (os.getenv ("ZEK_STEP_SPACING")))
local Bypass, FMono, DelayL, PhaseL, PhInvL, SideMix, Pan, OGain = 0, 1, 6, 8, 10, 12, 13, 14
-- DelayL 7 ms of its -20..20 ms.
local delay7 = (7 + 20) / 40

-- The export preset, in the user's export folder where Ardour's export manager finds it. Its format is one
-- Ardour ships ("BWAV 32float Export": stereo 32-bit float WAV at the session's rate, no dither, no
-- normalising, no added silence), named by that format's id.
local folder = os.getenv ("XDG_CONFIG_HOME") .. "/ardour7/export"
assert (os.execute ("mkdir -p '" .. folder .. "'"))
local format_id = "20b4ab09-6452-4cb3-bd66-b921cdbd2942"
local preset_id = "7f3c1d2e-0000-4000-8000-00000000b226"
local function write (name, text)
	local file = assert (io.open (folder .. "/" .. name, "w"))
	file:write (text)
	file:close ()
end
write ("zek-float.preset", [[<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="]] .. preset_id .. [[" name="Zek float">
  <ExportFormat id="]] .. format_id .. [["/>
  <ExportFilename>
    <Folder relative="1" path="export"/>
    <Field name="label" enabled="1"/>
    <Field name="session" enabled="0"/>
    <Field name="snapshot" enabled="0"/>
    <Field name="timespan" enabled="0"/>
    <Field name="revision" enabled="0"/>
    <Field name="time" enabled="0" value="T_None"/>
    <Field name="date" enabled="0" value="D_None"/>
  </ExportFilename>
</ExportPreset>
]])

assert (AudioEngine:set_backend ("None (Dummy)", "", ""))
AudioEngine:set_buffer_size (512)
assert (create_session (zek.session_dir, "zekexport", 48000), "creating the session failed")
zek.value ("cycle", Session:get_block_size ())

-- The input, bounced once; its track then falls silent so that the master carries the automated track alone.
local source = zek.add_track ("Source")
local input = zek.render (source, "in-saw", zek.add_generator (source, 0))
source:set_active (false, nil)

local track = zek.add_track ("Automated")
zek.place (track, input)
local effect = zek.add_vst3 (track, "LMN-226", 0)
-- The steps in time order: name, parameter, old and new value, place (in spacings from the first step),
-- ramp length (0: a switch's step; a continuous control's list interpolates between its points, so its step
-- is a short ramp whose end Ardour sends as a point inside the cycle). FMono's return brings the stages
-- behind it back with their history (the latency and the rotation filter's length): the next step waits
-- three spacings. PhInvL is heard the delay stage's centre after its step, and its fade after that: the next
-- step waits two.
local steps = {
	{"ogain", OGain, 0.5, 0.25, 0, 25},
	{"delayl-on", DelayL, 0.5, delay7, 1, 25},
	{"delayl-off", DelayL, delay7, 0.5, 2, 25},
	{"sidemix-on", SideMix, 0.5, 0, 3, 25},
	{"sidemix-off", SideMix, 0, 0.5, 4, 25},
	{"pan-on", Pan, 0.5, 0.75, 5, 25},
	{"pan-off", Pan, 0.75, 0.5, 6, 25},
	{"bypass-on", Bypass, 0, 1, 7, 0},
	{"bypass-off", Bypass, 1, 0, 8, 0},
	{"fmono-on", FMono, 0, 1, 9, 0},
	{"fmono-off", FMono, 1, 0, 10, 0},
	{"phinvl", PhInvL, 0, 1, 13, 0},
	{"phasel", PhaseL, 0.5, 0.75, 15, 25},
}
for _, s in ipairs (steps) do
	s[5] = step + s[5] * spacing
end
local lists = {}
for _, s in ipairs (steps) do
	local name, index, old, new, frame, ramp = table.unpack (s)
	local list = lists[index]
	if not list then
		_, list = ARDOUR.LuaAPI.plugin_automation (effect, index)
		list:add (Temporal.timepos_t (0), old, false, false)
		lists[index] = list
		local control = effect:to_automatable ():automation_control (
			Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, index), false)
		control:set_automation_state (ARDOUR.AutoState.Play)
	end
	if ramp > 0 then
		list:add (Temporal.timepos_t (frame), old, false, false)
	end
	list:add (Temporal.timepos_t (frame + ramp), new, false, false)
end
for _, s in ipairs (steps) do
	local name, index, old, new, frame = table.unpack (s)
	local first, last
	for at = frame - 50, frame + 100 do
		local value = lists[index]:eval (Temporal.timepos_t (at))
		if not first and math.abs (value - old) > 1e-6 then first = at end
		if not last and math.abs (value - new) < 1e-6 then last = at end
	end
	zek.value ("step-" .. name .. "-start", first)
	zek.value ("step-" .. name .. "-end", last)
	if name == "ogain" then
		zek.value ("ramp-start", first)
		zek.value ("ramp-end", last)
	end
end
zek.settle ()
zek.value ("latency", track:signal_latency ())

Session:cfg ():set_realtime_export (true)
local export = Session:simple_export ()
export:set_range (0, zek.frames)
assert (export:set_preset (preset_id), "the export preset was not found")
assert (export:run_export (), "the export failed")
-- The file is named after the export's own choice: the one WAV file of the export folder.
local listing = assert (io.popen ("ls '" .. zek.session_dir .. "/export'"))
for name in listing:lines () do
	if name:match ("%.wav$") then zek.value ("export", zek.session_dir .. "/export/" .. name) end
end
listing:close ()
-- The export object refers to the session: it goes before the session closes.
export = nil
collectgarbage ()
zek.finish ()
