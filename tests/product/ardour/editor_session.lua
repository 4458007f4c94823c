-- Makes the session that Ardour's GUI opens in the editor test: one stereo track "Editor" with LMN-226 as its
-- first plug-in, saved as "zekeditor"; prints "ZEK_DONE".

local zek = dofile (os.getenv ("ZEK_ARDOUR_SUPPORT") .. "/zek_session.lua")

zek.create ("zekeditor")
local track = zek.add_track ("Editor")
zek.add_vst3 (track, "LMN-226", 0)
zek.save ()
zek.finish ()
