-- Second process: loads the session that render_product.lua saved; for the tracks "Saved" and "SavedLate"
-- prints LMN-226's parameters ("ZEK_VALUE TRACK-I VALUE") and program ("ZEK_VALUE program-TRACK NAME") and
-- renders it again ("loaded-TRACK"); prints "ZEK_DONE".

local zek = dofile (os.getenv ("ZEK_ARDOUR_SUPPORT") .. "/zek_session.lua")

zek.load ("zekproduct")
for _, name in ipairs ({ "Saved", "SavedLate" }) do
	local track = zek.track (name)
	local effect = zek.plugin (track, 0)
	zek.print_params (effect, name)
	zek.value ("program-" .. name, effect:to_insert ():plugin (0):last_preset ().label)
	zek.settle ()
	zek.render (track, "loaded-" .. name, effect)
end

zek.finish ()
