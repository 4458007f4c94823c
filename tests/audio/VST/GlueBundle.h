// The test bundle loaded by the in-house host: one module and one initialised instance, released in order.
#pragma once

#include "Module.h"
#include "Plugin.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace zek::test
{

struct GlueBundle
{
    std::unique_ptr<zek::test::vst3::Module> module;
    std::unique_ptr<zek::test::vst3::Plugin> plugin;

    GlueBundle()
    {
        std::string error;
        module = zek::test::vst3::Module::load(ZEK_GLUE_BUNDLE, error);
        EXPECT_TRUE(module) << error;
        const zek::test::vst3::ClassInfo* effect = module ? module->findAudioEffect() : nullptr;
        EXPECT_NE(effect, nullptr);
        if (effect)
        {
            plugin = zek::test::vst3::Plugin::create(*module, effect->cid, error);
            EXPECT_TRUE(plugin) << error;
        }
    }
    ~GlueBundle()
    {
        plugin.reset(); // instances go before their module
        module.reset();
    }
    GlueBundle(const GlueBundle&) = delete;
    GlueBundle& operator=(const GlueBundle&) = delete;
};

} // namespace zek::test
