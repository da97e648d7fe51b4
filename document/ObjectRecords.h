// The object records of a page, as the project file and the order's packed
// project both write them. The two differ only in how a picture is named and
// in the print shop's poster records, so those are the caller's rule and the
// rest is written here once.
#pragma once
#include <functional>

class CPictureObj;
class CPictureObjList;
namespace qb {
class Archive;
}

struct ObjectRecordRule {
    // Writes the path field or fields that open a picture record.
    std::function<void(qb::Archive &, CPictureObj &)> pictureName;
    // Each object is followed by the poster's two placeholder fields.
    bool poster = false;
    // The print shop's poster records: a picture record has no two numbers
    // between the crop and the outline, a text record zeros in their place,
    // and the placeholder field is the frame's own flag.
    bool shopPoster = false;
};

// The page's object count, then its objects from the back-most to the front-most.
void WriteObjectRecords(qb::Archive &ar, CPictureObjList &page, const ObjectRecordRule &rule);
