-- Run by scripts/host-ardour.sh through ardour7-lua: Tonewright.vst3 on a stereo track of a
-- real Ardour session on the dummy backend. Parameters are set through the host, the transport
-- rolls, the session is saved, closed and loaded again, and the parameters must come back.
-- Prints "HOST TEST PASSED" at the end; every failure is an error that ends the script.

local dir = arg[1]
assert (dir, "usage: ardour-session.lua <session folder>")
local name = "tonewright-host"

-- Parameter indices as the host sees them (the processor's order) and normalised values.
local checks = {
    { index = 0, label = "Bypass", value = 1.0 },
    { index = 1, label = "Band 1 Active", value = 1.0 },
    { index = 4, label = "Band 1 Gain", value = 0.75 },
    { index = 8, label = "Band 2 Active", value = 1.0 },
    { index = 10, label = "Band 2 Freq", value = 0.625 },
}

local function fail (message)
    error ("HOST TEST FAILED: " .. message, 0)
end

local function find_plugin (route)
    for i = 0, 8 do
        local proc = route:nth_plugin (i)
        if proc:isnil () then break end
        if proc:display_name () == "Tonewright" then return proc end
    end
    return nil
end

local function label_of (proc, index)
    local plug = proc:to_insert ():plugin (0)
    local n = plug:nth_parameter (index, true)
    local _, t = plug:get_parameter_descriptor (n, ARDOUR.ParameterDescriptor ())
    return t[2].label
end

local function param (proc, index)
    local value = ARDOUR.LuaAPI.get_processor_param (proc, index, true)
    return value
end

-- 1. A new session with one stereo track and the plug-in on it.
if not create_session (dir, name, 48000) then fail ("cannot create the session") end

local tracks = Session:new_audio_track (2, 2, nil, 1, "Guitar", ARDOUR.PresentationInfo.max_order,
                                        ARDOUR.TrackMode.Normal, true)
local track = tracks:front ()
local proc = ARDOUR.LuaAPI.new_plugin (Session, "Tonewright", ARDOUR.PluginType.VST3, "")
if proc:isnil () then fail ("Ardour finds no VST3 plug-in named Tonewright") end
if track:add_processor_by_index (proc, 0, nil, true) ~= 0 then fail ("cannot add the plug-in to the track") end

local count = proc:to_insert ():plugin (0):parameter_count ()
print ("parameters seen by the host: " .. count)
if count < 113 then fail ("the host sees " .. count .. " parameters, expected 113 and the host's bypass") end

for _, c in ipairs (checks) do
    local label = label_of (proc, c.index)
    if label ~= c.label then fail ("parameter " .. c.index .. " is '" .. tostring (label) .. "', expected '" .. c.label .. "'") end
    if not ARDOUR.LuaAPI.set_processor_param (proc, c.index, c.value) then fail ("cannot set " .. c.label) end
end

-- 2. Roll the transport for a few seconds: the plug-in processes real blocks.
Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
local rolled = false
for _ = 1, 50 do
    sleep (0.1)
    if Session:transport_rolling () and Session:transport_sample () > 2 * 48000 then rolled = true break end
end
if not rolled then fail ("the transport did not roll") end
Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
sleep (0.5)
print ("transport rolled to sample " .. Session:transport_sample ())

for _, c in ipairs (checks) do
    if math.abs (param (proc, c.index) - c.value) > 1e-4 then fail (c.label .. " changed while rolling") end
end

-- 3. Save, close and load again.
Session:save_state ("", false, false, false, false, false)
proc = nil
track = nil
tracks = nil
close_session ()

if not load_session (dir, name) then fail ("cannot load the saved session") end
local route = Session:route_by_name ("Guitar")
if route:isnil () then fail ("the track is gone after loading") end
proc = find_plugin (route)
if not proc then fail ("the plug-in is gone after loading") end

for _, c in ipairs (checks) do
    local value = param (proc, c.index)
    print (string.format ("%-14s %.4f", c.label, value))
    if math.abs (value - c.value) > 1e-4 then
        fail (c.label .. " came back as " .. value .. ", expected " .. c.value)
    end
end

-- A parameter left alone keeps its default.
if math.abs (param (proc, 2)) > 1e-6 then fail ("Band 1 Muted changed without being set") end

proc = nil
route = nil
close_session ()
print ("HOST TEST PASSED")
