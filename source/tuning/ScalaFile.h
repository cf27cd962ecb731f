#pragma once

#include "tuning/ScalaTuning.h"

#include <string>

namespace tuning
{
/** A Scala file's text, read on the message thread. Only a regular file is read (a link is followed to
    one), without ever waiting for a writer, and never more than TuningSettings::largestScalaText bytes
    however large it is, or grows while it is read: a device, a pipe or a larger file is refused, in words
    that name it.
*/
CheckedOrError<std::string> readScalaFile (const std::string& path);
} // namespace tuning
