// Finding the files a command works on: a folder, or a whole folder tree,
// searched for names that match a file selector ('*' any run of characters,
// '?' exactly one, letters compared without regard to ASCII case).
//
// Entries are taken in a stable order (see list_folder), read once when a
// folder is opened, so files created during a walk are never visited.
// Recursive with a selector: all selected files of a folder first, then every
// sub-folder, whatever its name, depth first.  Otherwise one pass: files
// visited, sub-folders entered at their place in the listing when recursive
// (so files and folders interleave) and skipped when not.
#pragma once

#include <concepts>
#include <memory>
#include <string>
#include <type_traits>

#include "platform/platform.h"

namespace sigprep {

class FileVisitor;

// A callable a walk can borrow as its visitor: an object (a lambda, say)
// that takes the path and the name.
template <typename Visit>
concept FileVisit = !std::same_as<std::remove_cvref_t<Visit>, FileVisitor> &&
                    std::is_object_v<std::remove_reference_t<Visit>> &&
                    std::invocable<Visit&, const std::string&, const std::string&>;

// What a walk calls for every selected file, with its path (folder + '/' +
// name) and its bare name; the path is valid only for the call.  Any
// callable taking the two strings will do (a lambda capturing what it
// fills); its result, if any, is ignored.  The callable is borrowed, not
// copied: it must outlive the walk, as a lambda written in the call does.
// There is no empty visitor.
class FileVisitor {
 public:
  template <FileVisit Visit>
  FileVisitor(Visit&& visit)
      : callable_(const_cast<void*>(static_cast<const void*>(std::addressof(visit)))),
        call_([](void* callable, const std::string& full_path, const std::string& file_name) {
          (*static_cast<std::remove_reference_t<Visit>*>(callable))(full_path, file_name);
        }) {}

  void operator()(const std::string& full_path, const std::string& file_name) const {
    call_(callable_, full_path, file_name);
  }

 private:
  void* callable_;
  void (*call_)(void*, const std::string&, const std::string&);
};

// True when `name` matches `selector` as a whole; a null selector matches
// every name.
bool selector_matches(const char* selector, const std::string& name);

// Walks `folder` (used exactly as given), calling `visitor` for every
// selected file.  A folder that does not exist or cannot be read holds
// nothing to visit.  A sub-folder that is the same folder on disk as
// `excluded_folder` (when given) is never entered, so a command whose output
// folder lies inside its input tree never reads its own output.
// `*excluded_folder` is read each time a sub-folder is about to be entered,
// so a caller whose output folder comes into being during the walk may fill
// it in then.
void walk_folder(const std::string& folder, const char* file_selector, bool recursive,
                 FileVisitor visitor, const FileId* excluded_folder = nullptr);

// True when `folder` is a folder to walk.  Otherwise tells why, naming it as
// `what` ("search folder") with what is given up (`then`, "nothing is
// searched there"): as an error when `fails`, the command failing, else as a
// warning.  A walk alone would find nothing there and say no more.
bool folder_to_walk(const std::string& folder, const char* what, const char* then, bool fails);

}  // namespace sigprep
