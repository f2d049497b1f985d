// RunState: what one run works on - its settings (the INI, then the command
// line), its folders and path variables, and the update model the
// check-version task parses. Start-up makes them, the engine holds this
// bundle and hands it to each task it makes (TaskFactory), and every task,
// step and transfer set-up takes what it needs from here instead of from a
// process-wide instance, so a test makes a fresh run instead of clearing
// globals.
//
// The bundle only refers: whoever makes it keeps the three objects alive for
// as long as any task made from it runs.
//
// Threads: settings and folders are written on the main thread before the
// engine starts; the check-version task fills the model and the per-run
// folders while no other task runs; afterwards tasks only read.
#pragma once

namespace kivora {

class CPathResolver;
class CSettings;
class CUpdateFile;

struct RunState {
    CSettings& settings;
    CPathResolver& paths;
    CUpdateFile& model;

    // The process's own settings, folders and model, which start-up fills:
    // taken by start-up and the windows only, which hand it on (the layer
    // check refuses it in the engine's floors).
    static RunState Process();
};

}  // namespace kivora
