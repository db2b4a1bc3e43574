-- Run by tests/host/ardour_gui_walk.py through ardour7-lua: makes the session the host walk
-- opens in Ardour's window. A "Pickup" track carries Tonewright; a "Mic" track feeds the
-- plug-in's side chain. Both tracks monitor their input, so that live audio reaches the plug-in
-- whether or not the transport rolls. Prints "SESSION MADE" at the end; every failure is an error.

local dir, name = arg[1], arg[2]
assert (dir and name, "usage: ardour-gui-session.lua <session folder> <session name>")

local function fail (message)
    error ("SESSION FAILED: " .. message, 0)
end

if not create_session (dir, name, 48000) then fail ("cannot create the session") end

local function track (label)
    local list = Session:new_audio_track (1, 2, nil, 1, label, ARDOUR.PresentationInfo.max_order,
                                          ARDOUR.TrackMode.Normal, true)
    if list:size () ~= 1 then fail ("cannot add the track " .. label) end
    return list:front ()
end

local pickup = track ("Pickup")
local mic = track ("Mic")

local proc = ARDOUR.LuaAPI.new_plugin (Session, "Tonewright", ARDOUR.PluginType.VST3, "")
if proc:isnil () then fail ("Ardour finds no VST3 plug-in named Tonewright") end
if pickup:add_processor_by_index (proc, 0, nil, true) ~= 0 then fail ("cannot add the plug-in to Pickup") end

local insert = proc:to_plugininsert ()
if not insert:has_sidechain () and not pickup:add_sidechain (proc) then fail ("cannot add a side chain") end
local sidechain = insert:sidechain_input ()
if sidechain:isnil () then fail ("the plug-in has no side-chain input") end
if mic:output ():audio (0):connect (sidechain:audio (0):name ()) ~= 0 then
    fail ("cannot route Mic into the side chain")
end

-- The control takes its value in the process thread; the session is saved once both have it.
for _, t in ipairs ({ pickup, mic }) do
    t:monitoring_control ():set_value (ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)
end
local set = false
for _ = 1, 100 do
    if pickup:monitoring_control ():get_value () == ARDOUR.MonitorChoice.MonitorInput
        and mic:monitoring_control ():get_value () == ARDOUR.MonitorChoice.MonitorInput then
        set = true
        break
    end
    sleep (0.05)
end
if not set then fail ("the tracks do not take input monitoring") end

Session:save_state ("", false, false, false, false, false)
close_session ()
print ("SESSION MADE")
