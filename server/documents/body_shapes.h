#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace quorvel::sync {

// The shapes the application pushes. Members it knows must have their types
// (a track's "bpm" a number or null, "mixIn" an integer, ...); members it
// does not know are kept, so a newer application can add some. False with a
// message naming the first member that is wrong.

// {"tracks": [track objects], "playlists": [...]}; every track names its
// file in "fileName" or "id".
bool checkLibraryBody(const nlohmann::ordered_json& body, std::string& error);

// The settings object: "transitionType" a string, "autoDJ" and "pitchLock"
// booleans, "preBeats" and "postBeats" integers.
bool checkSettingsBody(const nlohmann::ordered_json& settings, std::string& error);

}  // namespace quorvel::sync
