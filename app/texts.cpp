// texts.cpp: the window's title, which carries the contact tag of the build.
#include "texts.h"

#include "contact_tag.h"

namespace app {

std::string window_title()
{
    return std::string("xlsx表头复制  ") + contact_tag;
}

}  // namespace app
