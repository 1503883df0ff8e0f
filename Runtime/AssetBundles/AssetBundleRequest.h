#pragma once
// The load of one or all assets of a loaded bundle, as scripts see it: the
// assets it has loaded so far (all of them once it is done).
#include "Runtime/Allocator/StlAllocator.h"
#include "Runtime/Loading/AsyncOperation.h"

class Object;

class AssetBundleRequest : public AsyncOperation
{
public:
    using AsyncOperation::AsyncOperation;
    // In load order; the first is the asset asked for by name.
    virtual void GetLoadedAssets(dynamic_array<Object*>& out) const = 0;
};
