#pragma once
// The simulator's message stores: on command it queues outbound messages that stay (its modem is
// slow, so each carries the retry details the gateway writes while it keeps trying), holds a
// queued file as in use while it works on it, and writes received SMS and MMS as the gateway
// writes them. What a live test or the screenshot site needs in the four stores.
//
// Commands: a [Command] section in a file ending in ".cmd", dropped into the role's store
// directory <program-data>/gwsim/<sms|mmsc>/stores/; carried out in name order and deleted.
//   Action=Queue    (SMS role)  User= Number= Text= Retries=<n> Error=<text>  a request in the SMS
//                               queue; (MMSC role) From= Number= Retries= Error=  a message and
//                               its control file in the MMS queue
//   Action=Receive  (SMS role)  From= To= Text=             a received SMS in the received SMS store
//                   (MMSC role) From= To= Subject= Text=    a header file and its content folder
//                               (a text, a picture, a presentation) in the received MMS store
//   Action=Hold     File=<relative path in the role's queue>  keeps the file locked, as while
//                               the gateway works on it, until Release or the simulator ends
//   Action=Release  File=<relative path>
// Every message takes the name given by Name= (without extension) or one the simulator makes;
// Folder=<subdirectory> puts it into a first-level subdirectory of the store.

#include "testbed/gwsim/Simulator.h"

#include <memory>
#include <string>

namespace tarv::gwsim {

std::string StoreControlDirectory(Role role);

// Drops one store command (the [Command] lines, "Action=Receive\nFrom=...") for a role, whole.
bool SendStoreCommand(Role role, const std::string& body);

std::unique_ptr<Module> MakeMessageStoreModule();

} // namespace tarv::gwsim
