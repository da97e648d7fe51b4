// Choosing in a drop-down list as a user does with the keyboard.
#pragma once

#include <QComboBox>
#include <QTest>
#include <gtest/gtest.h>

namespace qbtest {

// The entry at `place` of a closed drop-down list, reached by the arrow keys
// from its first entry.
inline void chooseByKeys(QComboBox *combo, int place)
{
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Home);
    for (int i = 0; i < place; ++i)
        QTest::keyClick(combo, Qt::Key_Down);
    ASSERT_EQ(combo->currentIndex(), place);
}

} // namespace qbtest
