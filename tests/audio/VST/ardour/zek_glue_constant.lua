ardour {
	["type"]    = "dsp",
	name        = "Zek Glue Constant",
	category    = "Utility",
	license     = "MIT",
	author      = "Zekoran",
	description = [[Constant test signal for the glue's session test: 0.375 on the left channel, -0.1875 on the right, exact in 32-bit floating point and the same whenever a render starts. The input is ignored.]]
}

function dsp_ioconfig ()
	return { { audio_in = 2, audio_out = 2 } }
end

function dsp_run (ins, outs, n_samples)
	local left = outs[1]:array ()
	local right = outs[2]:array ()
	for i = 1, n_samples do
		left[i] = 0.375
		right[i] = -0.1875
	end
end
