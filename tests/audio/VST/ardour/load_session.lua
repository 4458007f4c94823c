-- Second process: loads the session that save_session.lua saved, reads the glue test bundle's parameters
-- back and renders through it again.
-- Prints the parameters (ZEK_PARAM), the renders "after" and "constant-after", and "ZEK_DONE".

local zek = dofile (os.getenv ("ZEK_ARDOUR_SUPPORT") .. "/zek_session.lua")

zek.load ("zekglue")
local track = zek.track ("Render")
local effect = zek.plugin (track, 1)
zek.print_params (effect)
zek.render (track, "after", effect)

local constant_track = zek.track ("Constant")
zek.render (constant_track, "constant-after", zek.plugin (constant_track, 1))

zek.finish ()
