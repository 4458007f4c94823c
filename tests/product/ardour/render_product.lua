-- First process: a headless session in which LMN-226 renders fixed inputs, then is saved.
--
-- The test signal is bounced once into regions ("in-saw": the sawtooth, ZEK_FRAMES samples; "in-tone-F":
-- a sine of F Hz, ZEK_TONE_FRAMES samples). Each render track plays one of them from the session's start into
-- LMN-226 (the first processor), so every render reads the same input from its first sample on; the engine
-- runs a few cycles after each change, so the parameters have settled when a render begins.
--   Track "Saw": "default", "bypass", two renders of delay and polarity, and one render per channel control
--   case ("matrix-NAME-VALUE"), each from the defaults.
--   Tracks "Tone-F": "phase-F" (PhEnab on, PhaseL at 90 degrees) and "hilbert-F" (the "Hilbert Transformer"
--   program).
--   Tracks "Saved" and "SavedLate": the "Headphone Monitoring" program, then DelayL, PhInvR and OGain changed;
--   each renders "saved-TRACK" and prints its parameters ("ZEK_VALUE TRACK-I VALUE") and program
--   ("ZEK_VALUE program-TRACK NAME").
--   Track "UserPreset": DelayL +5 ms and PhInvR on, saved as a user preset, reset, the preset loaded back;
--   prints its parameters ("ZEK_VALUE UserPreset-I VALUE") and renders "user-preset". The session is saved.
-- Also prints each parameter's name ("ZEK_VALUE name-I NAME") and "ZEK_DONE".

local zek = dofile (os.getenv ("ZEK_ARDOUR_SUPPORT") .. "/zek_session.lua")
local tone_frames = assert (tonumber (os.getenv ("ZEK_TONE_FRAMES")))
local tones = { 100, 1000, 10000 }

-- LMN-226's parameters in host index order.
local P = { Bypass = 0, FMono = 1, PhEnab = 2, DlyEnab = 3, MonoMix = 4, LRSwap = 5, DelayL = 6, DelayR = 7,
	PhaseL = 8, PhaseR = 9, PhInvL = 10, PhInvR = 11, SideMix = 12, Pan = 13, OGain = 14 }

zek.create ("zekproduct")

local source = zek.add_track ("Source")
local generator = zek.add_generator (source, 0)
local inputs = { saw = zek.render (source, "in-saw", generator) }
for _, f in ipairs (tones) do
	zek.set (generator, 0, f)
	inputs[f] = zek.render (source, "in-tone-" .. f, generator, tone_frames)
end

-- A track that plays input into a fresh LMN-226.
local function render_track (name, input)
	local track = zek.add_track (name)
	zek.place (track, input)
	return track, zek.add_vst3 (track, "LMN-226", 0)
end

local function load_program (effect, name)
	local plugin = effect:to_insert ():plugin (0)
	local preset = plugin:preset_by_label (name)
	assert (preset, "no program " .. name)
	assert (plugin:load_preset (preset), "loading the program " .. name .. " failed")
end

local saw, effect = render_track ("Saw", inputs.saw)
local plugin = effect:to_insert ():plugin (0)
for i = 0, plugin:parameter_count () - 1 do
	zek.value ("name-" .. i, plugin:parameter_label (i))
end

-- Renders the saw track with the given parameters set (from the defaults).
local function render_saw (label, settings)
	ARDOUR.LuaAPI.reset_processor_to_default (effect)
	for _, setting in ipairs (settings) do
		zek.set (effect, P[setting[1]], setting[2])
	end
	zek.settle ()
	zek.render (saw, label, effect)
end

render_saw ("default", {})
render_saw ("bypass", { { "Bypass", 1 } })
-- The delay spans -20..20 ms: 0.625 is +5 ms (240 samples), 0.4375 is -2.5 ms (-120 samples).
render_saw ("delayl-phinvr", { { "DelayL", 0.625 }, { "PhInvR", 1 } })
render_saw ("delayr-phinvl", { { "DelayR", 0.4375 }, { "PhInvL", 1 } })
for _, case in ipairs ({ { "MonoMix", 1 }, { "OGain", 0.75 }, { "OGain", 0 }, { "LRSwap", 1 }, { "FMono", 1 },
	{ "SideMix", 0 }, { "SideMix", 1 }, { "SideMix", 0.25 }, { "Pan", 0.75 }, { "Pan", 0 }, { "Pan", 1 } }) do
	render_saw ("matrix-" .. case[1] .. "-" .. case[2], { case })
end

for _, f in ipairs (tones) do
	local track, tone_effect = render_track ("Tone-" .. f, inputs[f])
	zek.set (tone_effect, P.PhEnab, 1)
	zek.set (tone_effect, P.PhaseL, 1)
	zek.settle ()
	zek.render (track, "phase-" .. f, tone_effect, tone_frames)
	ARDOUR.LuaAPI.reset_processor_to_default (tone_effect)
	load_program (tone_effect, "Hilbert Transformer")
	zek.settle ()
	zek.render (track, "hilbert-" .. f, tone_effect, tone_frames)
end

-- The "Headphone Monitoring" program, then DelayL +1 ms, PhInvR on and OGain +6 dB, on two tracks that differ in
-- when LMN-226's controller learns the new values: "Saved" at once (as a host's editor shows them), "SavedLate"
-- only after the engine has processed them (as when Ardour's view updates later).
local function saved_track (name, late)
	local track, saved_effect = render_track (name, inputs.saw)
	load_program (saved_effect, "Headphone Monitoring")
	zek.settle ()
	zek.set (saved_effect, P.DelayL, 0.525)
	zek.set (saved_effect, P.PhInvR, 1)
	zek.set (saved_effect, P.OGain, 0.75)
	if not late then
		zek.print_params (saved_effect, name)
	end
	zek.settle ()
	zek.render (track, "saved-" .. name, saved_effect)
	if late then
		zek.print_params (saved_effect, name)
	end
	zek.value ("program-" .. name, saved_effect:to_insert ():plugin (0):last_preset ().label)
end
saved_track ("Saved", false)
saved_track ("SavedLate", true)

-- A user preset: Ardour saves the module's state as a .vstpreset and loads it back, after a reset, with its
-- process lock held; the values reach Ardour through the controller's setComponentState, not as edits.
local user_track, user_effect = render_track ("UserPreset", inputs.saw)
local user_plugin = user_effect:to_insert ():plugin (0)
zek.set (user_effect, P.DelayL, 0.625)
zek.set (user_effect, P.PhInvR, 1)
zek.settle ()
local user_preset = user_plugin:save_preset ("Zek User")
assert (user_preset.valid, "saving the user preset failed")
ARDOUR.LuaAPI.reset_processor_to_default (user_effect)
zek.settle ()
assert (user_plugin:load_preset (user_preset), "loading the user preset failed")
zek.settle ()
zek.print_params (user_effect, "UserPreset")
zek.render (user_track, "user-preset", user_effect)

zek.save ()
zek.finish ()
