// A list of equally sized thumbnails (formats, layouts, designs) that the
// panes show by index. Images are scaled to the list's size when they go in,
// so every entry has the same size; an index that was never filled holds a
// null image.
#pragma once
#include <QImage>
#include <QSize>
#include <vector>

class CImageList {
public:
    CImageList() = default;
    explicit CImageList(QSize size) : m_size(size) {}

    void Create(QSize size) { m_size = size; m_images.clear(); }
    QSize ImageSize() const { return m_size; }
    int GetImageCount() const { return static_cast<int>(m_images.size()); }
    // Grows or shrinks the list; new entries are null images.
    void SetImageCount(int count) { m_images.resize(count > 0 ? count : 0); }
    int Add(const QImage &image)
    {
        m_images.push_back(fitted(image));
        return GetImageCount() - 1;
    }
    // False when the index is outside the list.
    bool Replace(int index, const QImage &image)
    {
        if (index < 0 || index >= GetImageCount())
            return false;
        m_images[index] = fitted(image);
        return true;
    }
    const QImage &Image(int index) const { return m_images.at(index); }
    void RemoveAll() { m_images.clear(); }

private:
    QImage fitted(const QImage &image) const
    {
        if (image.isNull() || m_size.isEmpty() || image.size() == m_size)
            return image;
        return image.scaled(m_size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }

    QSize m_size;
    std::vector<QImage> m_images;
};
