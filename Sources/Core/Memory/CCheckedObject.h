// The empty root base of the framework's polymorphic objects (objects of the tree, event bridges, target
// references). It holds no data and no virtual operations; it only names the family.
#pragma once

namespace zek
{

class CCheckedObject
{
};

} // namespace zek
