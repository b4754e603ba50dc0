#pragma once
// The application icon: a glossy sphere, drawn at start-up.

#include <QIcon>

QIcon applicationIcon();
