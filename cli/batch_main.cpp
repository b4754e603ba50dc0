// velmora-batch: runs an edit from the command line, step by step, with the
// document operations the window uses.

#include <cstdio>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/document_dump.h"
#include "cli/inputs.h"
#include "cli/progress.h"
#include "cli/project_commands.h"
#include "cli/results.h"
#include "cli/stages.h"
#include "cli/stats_json.h"
#include "io/safe_file.h"
#include "core/edit_document.h"
#include "core/parallel.h"
#include "core/work_progress.h"
#include "velmora/version.h"

namespace {

// The statuses promised at the end of the usage text: 1 once a run has begun and a step failed, 2
// when nothing was run.
constexpr int kFailed = 1;
constexpr int kBadCommandLine = 2;

// Carries out one action; false stops the run. A failing step returns with error set and without
// calling done(), leaving the report to the fail() of run.
bool runAction(EditDocument& doc, BatchState& state, const BatchAction& action, const ResultFileOptions& files,
               Progress& progress, std::string& error) {
    switch (action.kind) {
        case BatchAction::Kind::Set:
            if (!setParameter(doc, action.name, action.value, error)) return false;
            // Recorded only after the value was accepted. The state goes to runStage with each
            // later --run, so a stage can tell keys that were given from those left alone.
            state.givenKeys.insert(action.name);
            // The previews follow the tone mapping at once, as in the window.
            if (action.name == "TM_A" || action.name == "TM_LW") doc.renderDisplays();
            return true;  // too quick to report
        case BatchAction::Kind::Run: {
            WorkProgress work;
            // Reads the same WorkProgress that is handed to runStage. It gives -1 while no total
            // is known and a fraction from then on.
            progress.start("run " + action.name, [&work] { return work.total() > 0 ? work.fraction() : -1.0; });
            if (!runStage(doc, state, action.name, error, &work)) return false;
            progress.done();
            return true;
        }
        case BatchAction::Kind::Save:
            // The local tone mapping counts its rows.
            doc.fullRowsTotal.store(0);
            // The total was just set to 0, so the callback gives -1 instead of an earlier save's
            // count until new rows are counted. After that 270 of 1080 rows give 0.25; the casts
            // keep the division from being done in whole numbers.
            progress.start("save " + action.name + " to " + action.value, [&doc] {
                const int total = doc.fullRowsTotal.load();
                return total > 0 ? double(doc.fullRowsDone.load()) / double(total) : -1.0;
            });
            if (!saveResult(doc, action.name, action.value, files, error)) return false;
            progress.done();
            return true;
        case BatchAction::Kind::Preview:
            progress.start("preview " + action.name + " to " + action.value);
            if (!savePreview(doc, action.name, action.value, files, error)) return false;
            progress.done();
            return true;
    }
    // Each Kind returns from its own case, so only a value outside the enum gets here.
    return false;
}

// Gives the exit status. The order is fixed: settings, project, picture, matte, texture, the
// actions, then the project file, the dump and the figures. Each step works on the document as the
// steps before left it, and the first failure returns at once.
int run(const BatchOptions& options) {
    // Set before the document is asked for and before any work starts, so that the limit covers
    // the whole run.
    if (options.threads) setThreadLimit(*options.threads);
    EditDocument& doc = theDocument();

    if (!options.histogramPath.empty()) doc.histogramTextPath = options.histogramPath;
    ResultFileOptions files;
    files.exrFloat = options.exrFloat;

    Progress progress(options.quiet, Progress::isTerminal(stderr));
    std::string error;
    // Captures by reference, so it reports the text error holds at the moment of the call.
    // Returning the status lets each step end with "return fail()".
    auto fail = [&]() {
        progress.fail(error);
        return kFailed;
    };

    BatchState state;
    // Passed on as an optional: a missing --seed stays missing and does not turn into seed 0.
    state.lightSeed = options.seed;
    if (!options.projectPath.empty()) {
        progress.start("open project " + options.projectPath);
        // Takes givenKeys as well, so keys that come from the project can count as set, as the
        // usage text says.
        if (!openProjectFile(doc, options.projectPath, state.givenKeys, error)) return fail();
        progress.done();
    }
    if (!options.imagePath.empty()) {
        progress.start("load picture " + options.imagePath);
        if (!loadPicture(doc, options.imagePath, error)) return fail();
        // Recorded only after the load succeeded, so a refused picture leaves no path behind. The
        // matte and the texture follow the same rule.
        recordPicturePath(options.imagePath);
        std::string note = "load picture " + options.imagePath;
        // A Radiance picture keeps the plain line; for another format its name is added in
        // brackets.
        if (doc.sourceNote.format != "Radiance") note += " (" + doc.sourceNote.format + ")";
        progress.done(note);
        if (doc.sourceNote.valuesSetToZero > 0)
            progress.note(std::to_string(doc.sourceNote.valuesSetToZero) +
                          " negative, NaN or infinite values of the picture set to 0");
    }
    // Has to follow the picture, because the matte is held against the picture's size.
    if (!options.mattePath.empty()) {
        progress.start("load matte " + options.mattePath);
        if (!loadMatteFile(doc, options.mattePath, error)) return fail();
        recordMattePath(options.mattePath);
        progress.done();
    }
    // Comes after the project, so this picture replaces the textureImage that was there before.
    if (!options.texturePath.empty()) {
        progress.start("load texture " + options.texturePath);
        if (!loadTexture(doc, options.texturePath, error)) return fail();
        recordTexturePath(options.texturePath);
        progress.done();
    }

    // Strictly in the order given: a --save writes the result as the actions before it left it,
    // and a later --set does not change that file.
    for (const BatchAction& action : options.actions)
        if (!runAction(doc, state, action, files, progress, error)) return fail();

    if (!options.saveProjectPath.empty()) {
        progress.start("save project " + options.saveProjectPath);
        if (!saveProjectFile(doc, options.saveProjectPath, error)) return fail();
        progress.done();
    }
    if (!options.dumpFolder.empty()) {
        progress.start("dump to " + options.dumpFolder);
        std::vector<std::string> written;
        if (!dumpDocument(doc, options.dumpFolder, written, error)) return fail();
        progress.done("dump " + std::to_string(written.size()) + " files to " + options.dumpFolder);
    }
    if (!options.statsJsonPath.empty()) {
        // Taken last, so the steps finished before, the dump included, are in the list. Writing
        // this file is not a step itself.
        const std::string json = statsJson(doc, progress.steps());
        // The callback reports whether every byte went out, so a short write counts as a failure.
        const bool ok = writeFileSafely(
            options.statsJsonPath,
            [&](std::FILE* out) { return std::fwrite(json.data(), 1, json.size(), out) == json.size(); }, error);
        if (!ok) return fail();
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Without arguments the help goes to the error stream with status 2; asked for with --help it
    // goes to standard output with status 0.
    if (args.empty()) {
        std::fputs(usageText().c_str(), stderr);
        return kBadCommandLine;
    }
    BatchOptions options;
    std::string error;
    if (!parseArguments(args, options, error)) {
        // The static call, since run has not made its Progress yet.
        Progress::error(error);
        return kBadCommandLine;
    }
    // Tested before --version, so help wins when both are given. Either one ends the program
    // before any file is loaded.
    if (options.help) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        // The macro has to be a string literal, as it is joined to the text at compile time.
        std::puts("velmora-batch " VELMORA_VERSION);
        return 0;
    }
    return run(options);
}
