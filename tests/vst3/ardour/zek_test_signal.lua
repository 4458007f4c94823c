ardour {
	["type"]    = "dsp",
	name        = "Zek Test Signal",
	category    = "Utility",
	license     = "MIT",
	author      = "Zekoran",
	description = [[Test signal for the VST3 render test: on each of two channels a sawtooth of period 4096 whose values are exact in 32-bit floating point, left (m - 2048) / 4096, right (2048 - m) / 8192 + 0.25, where m counts the generated samples modulo 4096. The input is ignored.]]
}

function dsp_ioconfig ()
	return { { audio_in = 2, audio_out = 2 } }
end

local counter = 0

function dsp_run (ins, outs, n_samples)
	local left = outs[1]:array ()
	local right = outs[2]:array ()
	for i = 1, n_samples do
		local m = (counter + i - 1) % 4096
		left[i] = (m - 2048) / 4096
		right[i] = (2048 - m) / 8192 + 0.25
	end
	counter = (counter + n_samples) % 4096
end
