#pragma once
// What the MMS details window shows of one received MMS and how it opens a content object,
// without the window: the header file as text, one list item per content-location line, and the
// decision between the text editor and the opener.

#include "queues/MessageFiles.h"

#include <string>
#include <string_view>
#include <vector>

namespace tarv {

struct MmsDetails {
    bool opened = false;            // the header file could be read
    std::string headerText;         // its first 8191 bytes as they stand
    std::vector<std::string> items; // one per content object, in the header's order
};

// "<name>" or "<name> (<type>)", a tab, then the whole location: the list shows what is before
// the tab, the location after it is what View opens.
std::string MmsContentItemText(const MmsContentLocation& content);

// Reads a header file (at most 8191 bytes) and its content-location lines.
MmsDetails ReadMmsDetails(const std::string& headerPath);

enum class MmsViewAction {
    Nothing, // no item, or an item without a location
    Refused, // the location would leave the received MMS store
    Editor,  // a text part without a file extension, or a SMIL presentation
    Opener,  // anything else, with the program the desktop associates with it
};

struct MmsViewPlan {
    MmsViewAction action = MmsViewAction::Nothing;
    std::string path;             // the object's full path below the store
    std::string workingDirectory; // for the opener: the path's directory
};

// How View opens a list item of a message in the store (ending in "/").
MmsViewPlan PlanMmsView(const std::string& storeDirectory, std::string_view itemText);

// Carries a plan out with the configured editor or opener command. False when nothing was started
// (nothing to do, refused, or the program could not be started).
bool RunMmsView(const MmsViewPlan& plan);

} // namespace tarv
