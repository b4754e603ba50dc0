/*
 * Turns the command line into a BatchOptions and writes the help text. parseArguments walks the
 * list once: flags stand alone, other options take the argument after them. One-off settings land
 * in fields, while --set, --run, --save and --preview are appended to one action list, which keeps
 * their order on the line. Stage and result names are checked against the same lists that
 * usageText prints, so a name added there is both accepted and shown. Parsing works on text alone
 * and needs no document.
 */
#include "cli/arguments.h"

#include <algorithm>
#include <charconv>

#include "cli/parameter_keys.h"
#include "io/result_file.h"

namespace {

// Exact, case-sensitive match, so "Depth" is not the stage "depth".
bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Puts the separator in front of each name but the first: out is empty only until a name has been
// added. An empty list gives an empty text.
std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

// The whole text has to be the number. from_chars takes neither leading spaces nor a plus sign,
// and p == end turns down "12x". A value too large for T comes back as an error code. With "12x"
// out already holds 12 when false is returned, so callers use out only after true.
template <typename T>
bool parseNumber(const std::string& text, T& out) {
    const char* end = text.data() + text.size();
    const auto [p, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && p == end && !text.empty();
}

// "NAME=VALUE" with both parts non-empty.
bool splitPair(const std::string& text, std::string& name, std::string& value) {
    // The first '=' splits, so the value may hold more of them: "gloss=a=b.bmp" gives "gloss" and
    // "a=b.bmp".
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == text.size()) return false;
    name = text.substr(0, eq);
    value = text.substr(eq + 1);
    return true;
}

// An empty slot means "not given yet". That works because parseArguments refuses empty values
// before it calls this. On a repeat the first value stays in the slot.
bool setOnce(std::string& slot, const std::string& option, const std::string& value, std::string& error) {
    if (!slot.empty()) {
        error = option + " given twice";
        return false;
    }
    slot = value;
    return true;
}

}  // namespace

// Built at the first call and kept until the program ends, so the returned reference stays valid.
const std::vector<std::string>& stageNames() {
    static const std::vector<std::string> names = {"highlights", "depth", "inpaint", "gloss", "retexture", "brdf"};
    return names;
}

// Serves --save and --preview alike. These are not the stage names: "source" and "matte" have no
// stage, and the stage "inpaint" goes with the result "inpainted".
const std::vector<std::string>& resultNames() {
    static const std::vector<std::string> names = {"source", "matte",     "depth", "inpainted",
                                                   "gloss",  "retexture", "brdf"};
    return names;
}

// On failure options keeps what was read up to the mistake, so it is of use only after true.
// Checks that concern one option happen in the loop; those that compare options follow it.
bool parseArguments(const std::vector<std::string>& args, BatchOptions& options, std::string& error) {
    // The repeat checks below read these fields, so they have to start out empty whatever the
    // caller passed in.
    options = BatchOptions{};
    // Lives outside the loop because the limit on "-" spans all --save and --preview options
    // together.
    bool toStandardOutput = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        // Does not end the walk: the rest of the line is still checked, so "--help --bogus"
        // reports the unknown option.
        if (option == "--help" || option == "-h") {
            options.help = true;
            continue;
        }
        if (option == "--version") {
            options.version = true;
            continue;
        }
        if (option == "--quiet") {
            options.quiet = true;
            continue;
        }
        if (option == "--exr-float") {
            options.exrFloat = true;
            continue;
        }
        // An option must be listed here to get past the check and also needs its own branch below.
        // One that is only listed would fall into the last else and be treated as --preview.
        static const std::vector<std::string> withValue = {
            "--project", "--image", "--matte", "--texture", "--set",          "--seed",
            "--threads", "--run",   "--save",  "--preview", "--save-project", "--dump",
            "--stats-json", "--histogram"};
        if (!contains(withValue, option)) {
            error = "unknown option \"" + option + "\" (see --help)";
            return false;
        }
        // The bounds test comes first, since args[i + 1] does not exist for the last argument.
        // Empty values are refused because an empty field stands for an option that was not given.
        if (i + 1 >= args.size() || args[i + 1].empty()) {
            error = option + " needs a value";
            return false;
        }
        // Steps over the value so that the loop goes on with the next option: in "--seed 7
        // --quiet" i moves from 0 to 1 here, and the loop then takes it to 2.
        const std::string& value = args[++i];

        if (option == "--project") {
            if (!setOnce(options.projectPath, option, value, error)) return false;
        } else if (option == "--image") {
            if (!setOnce(options.imagePath, option, value, error)) return false;
        } else if (option == "--matte") {
            if (!setOnce(options.mattePath, option, value, error)) return false;
        } else if (option == "--texture") {
            if (!setOnce(options.texturePath, option, value, error)) return false;
        } else if (option == "--save-project") {
            if (!setOnce(options.saveProjectPath, option, value, error)) return false;
        } else if (option == "--dump") {
            if (!setOnce(options.dumpFolder, option, value, error)) return false;
        } else if (option == "--stats-json") {
            if (!setOnce(options.statsJsonPath, option, value, error)) return false;
        } else if (option == "--histogram") {
            if (!setOnce(options.histogramPath, option, value, error)) return false;
        } else if (option == "--seed") {
            // The type sets the range: 4294967296 does not fit and -1 is no unsigned number, so
            // both fail to parse. The optional field keeps a given seed of 0 apart from no seed.
            std::uint32_t seed = 0;
            if (options.seed || !parseNumber(value, seed)) {
                error = options.seed ? "--seed given twice" : "bad --seed \"" + value + "\": expected 0 to 4294967295";
                return false;
            }
            options.seed = seed;
        } else if (option == "--threads") {
            // Signed, so "-2" parses and is then turned down by the test for less than 1, as "0"
            // is.
            int threads = 0;
            if (options.threads || !parseNumber(value, threads) || threads < 1) {
                error = options.threads ? "--threads given twice"
                                        : "bad --threads \"" + value + "\": expected a whole number of at least 1";
                return false;
            }
            options.threads = threads;
        } else if (option == "--set") {
            BatchAction a{BatchAction::Kind::Set, "", ""};
            if (!splitPair(value, a.name, a.value)) {
                error = "bad --set \"" + value + "\": expected KEY=VALUE";
                return false;
            }
            // Fills error itself, so no message is made here. The value stays text in the action;
            // setParameter parses it again when the action's turn comes.
            if (!checkParameter(a.name, a.value, error)) return false;
            options.actions.push_back(a);
        } else if (option == "--run") {
            if (!contains(stageNames(), value)) {
                error = "unknown stage \"" + value + "\" (stages: " + joined(stageNames()) + ")";
                return false;
            }
            // The stage goes into name; value stays empty for Run.
            options.actions.push_back({BatchAction::Kind::Run, value, ""});
        } else {  // --save, --preview
            // Only --save and --preview get this far, as the other entries of withValue have
            // branches of their own.
            BatchAction a{option == "--save" ? BatchAction::Kind::Save : BatchAction::Kind::Preview, "", ""};
            if (!splitPair(value, a.name, a.value)) {
                error = "bad " + option + " \"" + value + "\": expected RESULT=FILE.bmp";
                return false;
            }
            if (!contains(resultNames(), a.name)) {
                error = "unknown result \"" + a.name + "\" (results: " + joined(resultNames()) + ")";
                return false;
            }
            // The extension picks the format; a name without one gets BMP.
            const std::size_t slash = a.value.find_last_of('/');
            // A dot counts only when it comes after the last slash. "out.d/pic" has its dot at 3
            // and its slash at 5, so it has no extension; "out/pic.exr" has them at 7 and 3, so it
            // has one.
            const std::size_t dot = a.value.find_last_of('.');
            const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
            if (a.value != "-" && hasExtension && !resultFormatOf(a.value)) {
                error = "bad " + option + " \"" + value + "\": the file's extension must be one of " +
                        resultExtensions();
                return false;
            }
            if (a.value == "-") {
                // Two pictures in one stream would run into each other, so a second "-" is
                // refused, whether it comes from --save or --preview.
                if (toStandardOutput) {
                    error = "- (standard output) can take only one result";
                    return false;
                }
                toStandardOutput = true;
            }
            options.actions.push_back(a);
        }
    }
    // Tested after the loop so that the options may come in either order.
    if (!options.projectPath.empty() && (!options.imagePath.empty() || !options.mattePath.empty())) {
        error = "--project cannot be combined with --image or --matte";
        return false;
    }
    // A project is ruled out by the check above once a matte is given, so the picture can only
    // come from --image.
    if (!options.mattePath.empty() && options.imagePath.empty()) {
        error = "--matte needs --image";
        return false;
    }
    return true;
}

// Wraps the settable keys into indented lines first, then sets them, the stages and the results
// into the fixed text.
std::string usageText() {
    std::string keys;
    std::size_t column = 0;
    for (const std::string& k : parameterKeys()) {
        // column counts the keys on the current line with one space each, without the indent. At
        // column 60 a key of 10 letters still fits, as 70 is not above 70; one of 11 starts a new
        // line.
        if (column + k.size() > 70) {
            keys += "\n";
            column = 0;
        }
        // Column 0 also marks the start of a line, which gets the four-space indent in place of a
        // single space.
        keys += (column == 0 ? "    " : " ") + k;
        column += k.size() + 1;
    }
    // Neighbouring literals merge before + is applied, so each + needs a std::string on one side;
    // two literals cannot be added.
    return "Usage: velmora-batch [--project FILE.prj | --image FILE.hdr [--matte FILE.bmp]]\n"
           "                     [--texture FILE.bmp] [--set KEY=VALUE]... [--seed N] [--threads N]\n"
           "                     [--run STAGE]... [--save RESULT=FILE.bmp]... [--preview RESULT=FILE.bmp]...\n"
           "                     [--save-project FILE.prj] [--dump DIR] [--exr-float]\n"
           "                     [--stats-json FILE.json] [--histogram FILE] [--quiet]\n"
           "\n"
           "Renders a Velmora edit without the window. The project or the picture and\n"
           "matte load first, then the texture; --set, --run, --save and --preview then\n"
           "take effect one after another in the order given; --save-project and --dump\n"
           "come last. The first failure stops the run; files written before it stay.\n"
           "\n"
           "  --project FILE      open a project as Open Project does\n"
           "  --image FILE        load a picture: Radiance, OpenEXR, PFM or float/16-bit\n"
           "                      TIFF, told by the file's content\n"
           "  --matte FILE        load the object's matte: PNG or BMP; alpha >= 50 % marks\n"
           "                      the object where the file has alpha, else red not 0\n"
           "  --texture FILE      load the external texture (PNG, JPEG or BMP)\n"
           "  --set KEY=VALUE     set a parameter by its project-file key; TX_MODE 1 is\n"
           "                      Transparency, anything else External Texture; TM_A\n"
           "                      and TM_LW, the tone mapping's key (default 0.36) and\n"
           "                      white (default 3), are above 0 and render every\n"
           "                      preview that exists again (gloss and retexture by\n"
           "                      running the stage)\n"
           "  --seed N            seed every light sampling, for repeatable runs\n"
           "  --threads N         use at most N worker threads (default: all cores)\n"
           "  --run STAGE         run a stage: " + joined(stageNames()) + "\n"
           "  --save RESULT=FILE  render a result with the local operator, as Save Result\n"
           "                      does, and write it; FILE's extension picks the format:\n"
           "                      .bmp .png .jpg .tif the display bytes, .exr .pfm .hdr\n"
           "                      the linear picture before tone mapping (none: BMP);\n"
           "                      - writes one result's BMP to standard output\n"
           "  --preview RESULT=FILE  write a result's current preview picture\n"
           "                      results: " + joined(resultNames()) + "\n"
           "  --save-project FILE save the edit as Save Project As does\n"
           "  --dump DIR          write every picture of the document (PFM for linear\n"
           "                      pictures, BMP for 8-bit ones) and stats.txt into DIR\n"
           "  --exr-float         write .exr results as 32-bit float (default: half)\n"
           "  --stats-json FILE   write the run's figures (picture size, histogram,\n"
           "                      threshold, lights, each step's time) as JSON\n"
           "  --histogram FILE    where the histogram table goes (default: histogram.txt\n"
           "                      in the current folder)\n"
           "  --quiet             no progress lines (on a terminal each step's line\n"
           "                      shows its progress while it runs)\n"
           "  --help              this text\n"
           "  --version           the program's version\n"
           "\n"
           "highlights uses HL_LMIN when it was set, else the automatic threshold; depth\n"
           "uses the depth page's slider defaults for DEPTH_RESPONSE, DEPTH_VARS,\n"
           "DEPTH_VARL and DEPTH_RESHAPE when they were not set. A project that had\n"
           "highlights or a depth counts as having set their keys. Wide depth windows\n"
           "take a fast grid filter; DEPTH_EXACT=1 asks for the tap-by-tap one. brdf\n"
           "renders from VIEW_DISTANCE (default 600) with the lights that the last\n"
           "inpaint run sampled: from --seed when given, else from a new seed. A\n"
           "project brings back its lights from its LIGHT_SEED, and its BRDF rendered\n"
           "from its VIEW_DISTANCE.\n"
           "\n"
           "Keys:\n" + keys + "\n"
           "\n"
           "Exit status: 0 when everything asked for was done, 1 when something failed,\n"
           "2 for a bad command line.\n";
}
