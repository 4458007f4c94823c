-- Third process: a real-time export with automation, as a user makes one. A session of its own at 48 kHz with
-- 512-sample cycles; the track "Automated" plays the sawtooth ("in-saw") into LMN-226, whose OGain follows
-- automation in Play mode: 0 dB, then down to -6 dB on a short ramp that starts inside a cycle (ZEK_STEP_FRAME,
-- not a cycle boundary). Ardour keeps automation in musical time (ticks of about 12.5 samples), so the frames
-- where the automation leaves 0 dB and reaches -6 dB are read back from the list and printed
-- ("ZEK_VALUE ramp-start FRAME", "ZEK_VALUE ramp-end FRAME"), and so is the track's latency as Ardour
-- compensates it ("ZEK_VALUE latency FRAMES"). The session's master (the track alone) is
-- exported in real time as a stereo 32-bit float WAV file ("ZEK_VALUE export PATH"); then "ZEK_DONE".

local zek = dofile (os.getenv ("ZEK_ARDOUR_SUPPORT") .. "/zek_session.lua")
local step = assert (tonumber (os.getenv ("ZEK_STEP_FRAME")))
local OGain = 14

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
local _, list = ARDOUR.LuaAPI.plugin_automation (effect, OGain)
list:add (Temporal.timepos_t (0), 0.5, false, false)
list:add (Temporal.timepos_t (step), 0.5, false, false)
list:add (Temporal.timepos_t (step + 25), 0.25, false, false)
local control = effect:to_automatable ():automation_control (
	Evoral.Parameter (ARDOUR.AutomationType.PluginAutomation, 0, OGain), false)
control:set_automation_state (ARDOUR.AutoState.Play)
local ramp_start, ramp_end
for frame = step - 50, step + 100 do
	local value = list:eval (Temporal.timepos_t (frame))
	if not ramp_start and value < 0.5 then ramp_start = frame end
	if not ramp_end and value <= 0.25 then ramp_end = frame end
end
zek.value ("ramp-start", ramp_start)
zek.value ("ramp-end", ramp_end)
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
