# Precompiled headers: the third-party and standard headers that nearly every file of a target
# parses, compiled once per target. Our own headers stay out, so editing one never rebuilds a
# precompiled header, and a cached one serves any clone of the tree.
#
# Nothing that defines objects built at start-up goes in: the header would put them into every
# file of the target, and the helper's start-up counts. Hence no <iostream> (GCC 12 builds its
# stream initialiser in each file that includes it) and no CLI11 (its validators are such objects);
# the tests may have both.
#
# With GCC 12 the core compiles in about a quarter less time with its precompiled header (most of
# its files parse the JSON library); for a file that needs none of it, loading the header costs
# about a second more than parsing its own includes. The unity-built tests come out about even.
# -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON builds without them, which also shows a file that does not
# include what it uses.

set(ZUMBREL_PCH_STANDARD
  <algorithm> <array> <chrono> <cstddef> <cstdint> <filesystem> <functional> <map> <memory>
  <optional> <set> <string> <string_view> <system_error> <utility> <variant> <vector>)

# The core library, the helper and everything else built on the core.
set(ZUMBREL_PCH_CORE ${ZUMBREL_PCH_STANDARD} <nlohmann/json.hpp>)
# The test programs.
set(ZUMBREL_PCH_TESTS ${ZUMBREL_PCH_CORE} <thread> <gtest/gtest.h> <gmock/gmock.h>)
# The app's model (QtCore only) and its desktop side.
set(ZUMBREL_PCH_APP_MODEL ${ZUMBREL_PCH_CORE} <QtCore/QObject> <QtCore/QString> <QtCore/QFuture>
  <QtCore/QTimer> <QtCore/QPointer>)
set(ZUMBREL_PCH_APP ${ZUMBREL_PCH_APP_MODEL} <QtWidgets/QWidget> <QtGui/QPainter>)
