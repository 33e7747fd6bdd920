/*
 * Builds what the MMS details window shows for one received MMS and decides how a selected content
 * object is opened. ReadMmsDetails reads the header file through ReadMmsHeaderFile and turns each
 * content location into a list item with MmsContentItemText. PlanMmsView later takes one of those
 * items back apart at its tab. It checks the location against the store and picks the editor or
 * the opener. RunMmsView then starts the chosen command, so PlanMmsView must run before
 * RunMmsView.
 */
#include "queues/MmsDetails.h"

#include "config/Text.h"
#include "platform/PlatformConfig.h"
#include "platform/Process.h"

#include <fcntl.h>
#include <unistd.h>

namespace tarv {

// The location is appended again after the tab because PlanMmsView splits the item at the first
// tab to find it.
std::string MmsContentItemText(const MmsContentLocation& content) {
    std::string text = MmsContentName(content.location);
    if (!content.contentType.empty())
        text += " (" + content.contentType + ")";
    return text + "\t" + content.location;
}

MmsDetails ReadMmsDetails(const std::string& headerPath) {
    MmsDetails details;
    // O_NONBLOCK keeps the open from hanging when the path names a FIFO with no writer.
    const int fd = ::open(headerPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return details;
    MmsHeader header;
    details.opened = ReadMmsHeaderFile(fd, header);
    ::close(fd);
    // An unreadable header leaves headerText and items empty, with opened false.
    if (!details.opened)
        return details;
    details.headerText = header.text;
    for (const MmsContentLocation& content : header.contents)
        details.items.push_back(MmsContentItemText(content));
    return details;
}

MmsViewPlan PlanMmsView(const std::string& storeDirectory, std::string_view itemText) {
    MmsViewPlan plan;
    // For "photo (image/jpeg)\tdir/photo.jpg" the tab is at 18 and the location is
    // "dir/photo.jpg". No tab, or a tab as the last character, leaves the action Nothing.
    const std::size_t tab = itemText.find('\t');
    if (tab == std::string_view::npos || tab + 1 >= itemText.size())
        return plan;
    const std::string_view location = itemText.substr(tab + 1);
    // A location that does not resolve below the store gives Refused, whatever path was partly
    // written into plan.path.
    if (!ResolveContentLocation(storeDirectory, location, plan.path)) {
        plan.action = MmsViewAction::Refused;
        return plan;
    }
    // The type test searches the whole item text, so a display name containing "text/" also
    // counts.
    const bool smil = FindNoCase(itemText, "application/smil") != kNotFound;
    const bool textWithoutExtension =
        location.find('.') == std::string_view::npos && FindNoCase(itemText, "text/") != kNotFound;
    if (smil || textWithoutExtension) {
        plan.action = MmsViewAction::Editor;
    } else {
        plan.action = MmsViewAction::Opener;
        // The working directory keeps the trailing "/". A path without any "/" gives npos + 1 == 0
        // and an empty directory.
        plan.workingDirectory = plan.path.substr(0, plan.path.find_last_of('/') + 1);
    }
    return plan;
}

// The editor is started without a working directory; only the opener gets one.
bool RunMmsView(const MmsViewPlan& plan) {
    switch (plan.action) {
    case MmsViewAction::Editor:
        return OpenWithCommand(GetPlatformConfig().editorCommand, plan.path);
    case MmsViewAction::Opener:
        return OpenWithCommand(GetPlatformConfig().openerCommand, plan.path, plan.workingDirectory);
    case MmsViewAction::Nothing:
    case MmsViewAction::Refused:
        break;
    }
    return false;
}

} // namespace tarv
