/*
 * Resolves the words of a command line to a list of camera objects without duplicates.
 * SelectObjects makes one Selector for the call, lets it take everything first when the rules ask
 * for that, then feeds it the words in order and stops at the first that fails. Ranges and
 * wildcards are tested against a listing of the whole camera, which is read once when first
 * needed; a single handle or path is looked up directly. Entries added before a failure stay in
 * the caller's vector.
 */
#include "selection.h"

#include <cstdio>
#include <set>

#include "file_names.h"
#include "zivodizu/datasets.h"

namespace vxcam {
namespace {

bool IsFolder(const CameraObject& object) {
    return object.info.objectFormat == kFormatAssociation;
}

// The folder part of a path ("DCIM/100VX100/" of "DCIM/100VX100/X.JPG").
std::string FolderOf(const std::string& path) {
    // The search starts at the last character but one, so a slash that ends the path is skipped:
    // "DCIM/100VX100/" gives "DCIM/". The test on the size keeps the subtraction from wrapping for
    // very short paths.
    const size_t slash = path.find_last_of('/', path.size() < 2 ? 0 : path.size() - 2);
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

class Selector {
  public:
    Selector(const CameraSession& session, std::vector<Selected>& selected)
        : session_(session), selected_(selected) {}

    int Everything() {
        if (const int listed = ListAll(); listed != kExitSuccess) {
            return listed;
        }
        for (const CameraObject& object : all_) {
            if (!IsFolder(object)) {
                Add(object, FolderOf(object.path));
            }
        }
        return kExitSuccess;
    }

    // The forms are tried from the most specific on: range, wildcard, then handle or path. A word
    // that fails as a range, such as "20-1", goes on to the later forms.
    int Word(const std::string& word, const SelectionRules& rules) {
        uint32_t first = 0;
        uint32_t last = 0;
        if (ParseRange(word, first, last)) {
            return Matching(word, [first, last](const CameraObject& object) {
                return object.handle >= first && object.handle <= last;
            });
        }
        if (IsWildcard(word)) {
            // Listed paths start without a slash, because ListAll lists from an empty prefix, so a
            // leading one is dropped from the pattern.
            const std::string pattern = word[0] == '/' ? word.substr(1) : word;
            return Matching(word, [&pattern](const CameraObject& object) {
                return WildcardMatch(pattern, object.path);
            });
        }
        CameraObject object;
        if (const int found = FindObject(session_, word, object); found != kExitSuccess) {
            return found;
        }
        // With rules.folders the folder itself is the selection and its contents are not listed
        // here; this is tested before recursive and so wins over it.
        if (!IsFolder(object) || rules.folders) {
            Add(object, "");
            return kExitSuccess;
        }
        if (!rules.recursive) {
            return UsageError("'" + object.path + "' is a folder; -R takes everything in it");
        }
        std::vector<CameraObject> beneath;
        if (const uint32_t result = ListFolder(session_, object.info.storageId, object.handle,
                                               object.path, true, beneath);
            result != VX_OK) {
            ReportFailure("cannot list " + object.path, result);
            return kExitFailure;
        }
        // The folder named is kept, with its own name, and what lies beneath it.
        const size_t cut = FolderOf(object.path).size();
        for (const CameraObject& child : beneath) {
            if (!IsFolder(child)) {
                // For the folder "DCIM/100VX100", cut is 5, the length of "DCIM/", so its file
                // X.JPG is kept under "100VX100/".
                Add(child, FolderOf(child.path).substr(cut));
            }
        }
        return kExitSuccess;
    }

  private:
    template <typename Test>
    int Matching(const std::string& word, Test test) {
        if (const int listed = ListAll(); listed != kExitSuccess) {
            return listed;
        }
        bool any = false;
        for (const CameraObject& object : all_) {
            if (!IsFolder(object) && test(object)) {
                Add(object, "");
                // Set even when Add drops the object as a duplicate, so a word that matches only
                // objects already selected is no error.
                any = true;
            }
        }
        if (!any) {
            std::fprintf(stderr, "vxcam: no object on the camera matches '%s'; see 'vxcam ls'\n",
                         word.c_str());
            return kExitUsage;
        }
        return kExitSuccess;
    }

    int ListAll() {
        if (listed_) {
            return kExitSuccess;
        }
        std::vector<uint32_t> storages;
        uint32_t result = session_.ReadStorageIds(storages);
        // Ends at the first storage that fails, with its result left for the report below.
        for (size_t i = 0; result == VX_OK && i < storages.size(); ++i) {
            result = ListFolder(session_, storages[i], kRootOnly, "", true, all_);
        }
        if (result != VX_OK) {
            ReportFailure("cannot list the camera's objects", result);
            return kExitFailure;
        }
        // Set only after a full listing. A failure ends SelectObjects, so a partly filled all_ is
        // not searched.
        listed_ = true;
        return kExitSuccess;
    }

    // The handle is the identity. The first addition wins, with its folder: an object taken by
    // rules.all keeps its full folder even if a later word names it again.
    void Add(const CameraObject& object, const std::string& folder) {
        if (seen_.insert(object.handle).second) {
            selected_.push_back({object, folder});
        }
    }

    const CameraSession& session_;
    std::vector<Selected>& selected_;
    std::vector<CameraObject> all_;
    bool listed_ = false;
    std::set<uint32_t> seen_;
};

}  // namespace

bool ParseRange(const std::string& word, uint32_t& first, uint32_t& last) {
    const size_t dash = word.find('-');
    return dash != std::string::npos && ParseNumber(word.substr(0, dash), first) &&
           ParseNumber(word.substr(dash + 1), last) && first <= last;
}

int SelectObjects(const CameraSession& session, const Arguments& words, const SelectionRules& rules,
                  std::vector<Selected>& selected) {
    Selector selector(session, selected);
    if (rules.all) {
        if (const int status = selector.Everything(); status != kExitSuccess) {
            return status;
        }
    }
    for (const std::string& word : words) {
        if (const int status = selector.Word(word, rules); status != kExitSuccess) {
            return status;
        }
    }
    return kExitSuccess;
}

}  // namespace vxcam
