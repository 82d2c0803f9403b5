/*
 * Defines the shared picture values; the header's extern gives the const one external linkage.
 */
#include "client/shell/base/clientglobals.h"

QString g_imageDir;
const QString g_defaultIcon = QStringLiteral(":/image/default.png");
