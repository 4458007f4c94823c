-- The session scaffolding shared by the Ardour test scripts, loaded with
--   local zek = dofile (os.getenv ("ZEK_ARDOUR_SUPPORT") .. "/zek_session.lua")
-- The test program sets ZEK_SESSION_DIR (the session folder) and ZEK_FRAMES (the default render length).
-- Everything the test program reads comes as lines on standard output:
--   ZEK_RENDER label channel path    one per rendered channel (a mono 32-bit float WAV file)
--   ZEK_PARAM index value            a plug-in's parameters, as Ardour holds them
--   ZEK_VALUE key value...           any other finding
--   ZEK_DONE                         the script ran to its end

local zek = {}

zek.session_dir = assert (os.getenv ("ZEK_SESSION_DIR"))
zek.frames = tonumber (os.getenv ("ZEK_FRAMES") or "0")

-- A new session at 48 kHz on the dummy backend (no audio device is touched).
function zek.create (name)
	assert (AudioEngine:set_backend ("None (Dummy)", "", ""))
	assert (create_session (zek.session_dir, name, 48000), "creating the session failed")
end

-- Loads the session that an earlier process saved.
function zek.load (name)
	assert (AudioEngine:set_backend ("None (Dummy)", "", ""))
	assert (load_session (zek.session_dir, name), "loading the session failed")
end

function zek.save ()
	assert (Session:save_state ("", false, false, false, false, false) == 0, "saving failed")
end

function zek.finish ()
	close_session ()
	print ("ZEK_DONE")
end

-- A stereo audio track.
function zek.add_track (name)
	local tracks = Session:new_audio_track (2, 2, nil, 1, name, ARDOUR.PresentationInfo.max_order,
		ARDOUR.TrackMode.Normal, true, false)
	return tracks:front ()
end

function zek.track (name)
	local route = Session:route_by_name (name)
	assert (not route:isnil (), "track " .. name .. " is missing")
	return route:to_track ()
end

local function add_processor (track, processor, index)
	assert (track:add_processor_by_index (processor, index, nil, true) == 0, "adding a processor failed")
	return processor
end

-- The test signal generator (zek_test_signal.lua in the scripts folder) at the given place of the chain.
function zek.add_generator (track, index)
	local generator = ARDOUR.LuaAPI.new_luaproc (Session, "Zek Test Signal")
	assert (not generator:isnil (), "the test signal script was not found")
	return add_processor (track, generator, index or 0)
end

-- A VST3 plug-in (as Ardour's scan cache knows it) at the given place of the chain.
function zek.add_vst3 (track, name, index)
	local effect = ARDOUR.LuaAPI.new_plugin (Session, name, ARDOUR.PluginType.VST3, "")
	assert (not effect:isnil (), "the VST3 plug-in " .. name .. " was not found")
	return add_processor (track, effect, index)
end

function zek.plugin (track, index)
	local processor = track:nth_plugin (index)
	assert (not processor:isnil (), "plug-in " .. index .. " is missing")
	return processor
end

-- Sets one parameter; for a plug-in, the normalized value.
function zek.set (processor, index, value)
	assert (ARDOUR.LuaAPI.set_processor_param (processor, index, value), "setting parameter " .. index .. " failed")
end

-- Prints a plug-in's parameters, as "ZEK_PARAM index value", or with a key as "ZEK_VALUE key-index value".
-- Reading a value also hands the value Ardour holds to the plug-in's controller.
function zek.print_params (processor, key)
	local plugin = processor:to_insert ():plugin (0)
	for i = 0, plugin:parameter_count () - 1 do
		local value = ARDOUR.LuaAPI.get_processor_param (processor, i, false)
		if key then
			zek.value (key .. "-" .. i, value)
		else
			print ("ZEK_PARAM", i, value)
		end
	end
end

function zek.value (key, value)
	print ("ZEK_VALUE", key, value)
end

-- Lets the engine run the session for some cycles (16 by default: a third of a second at the dummy backend's
-- period): new tracks' gains and the plug-ins' parameter changes settle before a render.
function zek.settle (cycles)
	assert (ARDOUR.LuaAPI.wait_for_process_callback (cycles or 16, 5000), "the engine does not run")
end

-- Bounces frames (default ZEK_FRAMES) samples from the session's start through the track's chain up to and
-- including endpoint, with Ardour's latency compensation; prints the files and returns the new region.
function zek.render (track, label, endpoint, frames)
	local region = track:bounce_range (0, frames or zek.frames, ARDOUR.InterThreadInfo (), endpoint, true, label)
	assert (not region:isnil (), "bounce failed: " .. label)
	for channel = 0, 1 do
		print ("ZEK_RENDER", label, channel, region:source (channel):to_filesource ():path ())
	end
	return region
end

-- Places a copy of region at the start of track's playlist, without the fades Ardour gives a new region: a
-- fixed input that a bounce reads from its first sample on, whenever it runs.
function zek.place (track, region)
	local copy = ARDOUR.RegionFactory.clone_region (region, true, false)
	local audio = copy:to_audioregion ()
	audio:set_fade_in_active (false)
	audio:set_fade_out_active (false)
	track:playlist ():add_region (copy, Temporal.timepos_t (0), 1, false)
end

return zek
