#pragma once
// Fixture of the GI tests: a file system, a temporary GI folder and a small
// precomputed scene written with the engine's own writers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Platform/RealtimeGIKit/RealtimeGIKit.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/RealtimeGI/GIDataFiles.h"

class GIFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/velmo-gi-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_Root = pattern;
        CreateFileSystem();
    }
    void TearDown() override
    {
        m_Scene.Release();
        DestroyFileSystem();
        std::string command = "rm -rf '" + m_Root + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    // A floor of 8 x 8 texels under system GUID guid, written to the folder.
    void WriteFloorSystem(const Hash128& guid, const core_string& folder)
    {
        m_Triangles.clear();
        const float o[3] = {0, 0, 0}, eu[3] = {0, 0, 2}, ev[3] = {2, 0, 0};
        const float uv[4] = {0, 0, 1, 1}, grey[3] = {0.5f, 0.5f, 0.5f};
        Enlighten::AddPrecomputeQuad(m_Triangles, o, eu, ev, uv, grey, 1);
        m_Scene.Release();
        Enlighten::PrecomputeSettings settings;
        settings.outputWidth = settings.outputHeight = 8;
        ASSERT_TRUE(Enlighten::PrecomputeSystem(ToGeoGuid(guid), m_Triangles, settings, m_Scene));
        ChartIndexMap chart;
        ASSERT_TRUE(WriteGISystemFiles(folder, m_Scene, chart));
    }

    core_string Folder() const { return core_string(m_Root.c_str()) + "/GI"; }
    std::string FilePath(const Hash128& guid, const char* ext) const { return std::string(Folder().c_str()) + "/" + GIDataFileName(guid, ext, -1).c_str(); }

    std::string m_Root;
    std::vector<Enlighten::PrecomputeTriangle> m_Triangles;
    Enlighten::PrecomputedSystem m_Scene;
};
