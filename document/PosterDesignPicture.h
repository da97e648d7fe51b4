// A scrapbook poster's design in the poster's files. The poster's record has
// no field for a page background, so both the project file and the print
// shop's packed poster carry the design's paper as a picture over the whole
// page, lying where the page draws it: beneath every picture when the paper
// is opaque, over the pictures when its windows show them (the texts stay on
// top). Reading a project file takes such a picture back as the design.
#pragma once
#include <QString>

class CDrelmoDoc;
class CPictureObj;
class CPictureObjList;

class PosterDesignPicture {
public:
    // Puts the design's paper on the poster page for as long as this lives;
    // nothing when the poster is no scrapbook or has no design, or its paper
    // does not load.
    explicit PosterDesignPicture(CDrelmoDoc &doc);
    ~PosterDesignPicture();
    PosterDesignPicture(const PosterDesignPicture &) = delete;
    PosterDesignPicture &operator=(const PosterDesignPicture &) = delete;

    // The paper's picture on the page while this lives; null when none.
    const CPictureObj *Picture() const { return m_obj; }

    // Whether a picture read from a poster file is a design's paper this
    // program wrote: a background picture of a file in a designs folder.
    static bool IsDesignPicture(const CPictureObj &obj);

private:
    CPictureObjList *m_page = nullptr;
    CPictureObj *m_obj = nullptr;
};
