-- First process: a headless session with the test signal and the LMN-226 glue test bundle on one track, its
-- polarity on and its delay set; renders through it, saves the session and prints what it set.
-- A second track renders a constant signal through the same settings.
-- Prints the parameters (ZEK_PARAM), the renders "before" and "constant-before", and "ZEK_DONE".

local zek = dofile (os.getenv ("ZEK_ARDOUR_SUPPORT") .. "/zek_session.lua")

zek.create ("zekglue")
local track = zek.add_track ("Render")
zek.add_generator (track, 0)
local effect = zek.add_vst3 (track, "LMN-226", 1)
-- Polarity (parameter 1) on, delay (parameter 2) a quarter of its range.
zek.set (effect, 1, 1)
zek.set (effect, 2, 0.25)

-- A second track with a constant signal and the same settings: its renders do not depend on when they start.
local constant_track = zek.add_track ("Constant")
local constant = ARDOUR.LuaAPI.new_luaproc (Session, "Zek Glue Constant")
assert (not constant:isnil (), "the constant signal script was not found")
assert (constant_track:add_processor_by_index (constant, 0, nil, true) == 0)
local constant_effect = zek.add_vst3 (constant_track, "LMN-226", 1)
zek.set (constant_effect, 1, 1)
zek.set (constant_effect, 2, 0.25)

zek.print_params (effect)
zek.render (track, "before", effect)
zek.render (constant_track, "constant-before", constant_effect)

zek.save ()
zek.finish ()
