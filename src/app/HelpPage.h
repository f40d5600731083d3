#pragma once

#include <QString>

/// The address of the online help: "http://" + the maker's host + "/help/" + the product's
/// page + "/". The page is the product name with the letters A to Z in lower case (every other
/// character as it is, accented capitals too) and each blank turned into "-".
QString helpPageAddress(const QString& makerHost, const QString& productName);
