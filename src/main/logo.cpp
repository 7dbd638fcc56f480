// The logo table: four constant texts, chosen by exact name.
#include <string.h>

#include "teralune.h"
#include "document.h"

namespace {

constexpr const char WINDOWS_LOGO[] =
    "   __\n  |  \\____\n  |  |   |\\_\n  |__|   |  |_\n     |____|  |_\n     |  |   |  |_\n     |__|   |__|";

// Each doubled backslash prints as one character, so the columns look wider here than in the
// output.
constexpr const char LINUX_LOGO[] = "      _\n     | |    _\n _   | |__ | | __ ___  __\n| |  | '_ \\| |/ // / _\\/ |\n"
                                    "| |__| |_) |   <|  __/| |\n \\___|_.__/|_|\\_\\_|   |_|";

// A quill: eleven lines of at most thirteen characters.
constexpr const char QUILLMAR_LOGO[] = "         _\n        / \\\n       / | \\\n      /  |  |\n     |   | /\n"
                                       "     |   |/\n     |  /\n     | /\n     |/\n    /|\n   /_|";

constexpr const char GENERIC_LOGO[] = " ___________ \n<  system   >\n ------------\n <          >\n ------------";

} // namespace

// Returns a pointer to constant text with static storage, which the caller must not free or
// change. None of the texts ends in a newline.
TL_EXPORT const char* teralune_logo(const char* name) {
    // Null has to be caught before strcmp, which may not be given it.
    if (!name || !name[0])
        return GENERIC_LOGO;
    if (strcmp(name, "quillmar") == 0)
        return QUILLMAR_LOGO;
    if (strcmp(name, "windows") == 0)
        return WINDOWS_LOGO;
    // The match is case-sensitive: "Linux" falls through to the generic logo.
    if (strcmp(name, "linux") == 0)
        return LINUX_LOGO;
    return GENERIC_LOGO;
}
