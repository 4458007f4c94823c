ardour {
	["type"]    = "dsp",
	name        = "Zek Test Signal",
	category    = "Utility",
	license     = "MIT",
	author      = "Zekoran",
	description = [[Test signal for the Ardour tests. With Tone at 0 (its default), on each of two channels a sawtooth of period 4096 whose values are exact in 32-bit floating point, left (m - 2048) / 4096, right (2048 - m) / 8192 + 0.25, where m counts the generated samples modulo 4096. With Tone at f Hz (a whole number), on both channels 0.5 sin (2 pi f k / 48000), where k counts the generated samples modulo 48000. The input is ignored.]]
}

function dsp_ioconfig ()
	return { { audio_in = 2, audio_out = 2 } }
end

function dsp_params ()
	return { { ["type"] = "input", name = "Tone", min = 0, max = 20000, default = 0, unit = "Hz", integer = true } }
end

local counter = 0
local tone_counter = 0

function dsp_run (ins, outs, n_samples)
	local left = outs[1]:array ()
	local right = outs[2]:array ()
	local tone = math.floor (CtrlPorts:array ()[1] + 0.5)
	if tone > 0 then
		for i = 1, n_samples do
			local k = (tone_counter + i - 1) % 48000
			local value = 0.5 * math.sin (2 * math.pi * ((tone * k) % 48000) / 48000)
			left[i] = value
			right[i] = value
		end
		tone_counter = (tone_counter + n_samples) % 48000
		return
	end
	for i = 1, n_samples do
		local m = (counter + i - 1) % 4096
		left[i] = (m - 2048) / 4096
		right[i] = (2048 - m) / 8192 + 0.25
	end
	counter = (counter + n_samples) % 4096
end
