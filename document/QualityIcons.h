// The 16 x 16 icons that rate a picture's print quality, by their resource
// numbers: 130 good, 131 poor, 132 medium.
#pragma once
#include <QImage>

enum QualityIconId { IconQualityGood = 130, IconQualityPoor = 131, IconQualityMedium = 132 };

// The icon for a resource number; a null image for any other number.
const QImage &QualityIcon(int resourceId);
// The resource number that shows a quality level (0 good, 1 medium, 2 poor);
// 0 for any other level, which shows no icon.
int QualityIconForLevel(int level);
