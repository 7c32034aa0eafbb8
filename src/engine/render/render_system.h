#pragma once
// The render system: every frame, in the World's Render phase, it builds the sorted draw list
// (cameras in depth order; in each camera the sprite renderers it sees and the canvases drawn
// through it, by sorting layer rank, then sorting order, then distance, farther first; overlay
// canvases last) and hands it to the current backend.
//
//   ash::RenderSystem render(world);                                   // null backend
//   ash::RenderSystem render(world, std::make_unique<ash::SoftwareRenderer>());
//   ...
//   ash::RenderSystem::WriteScreenshot("shot.png");                    // after the last frame
//
// Threading: main thread only.

#include <memory>
#include <string>
#include <vector>

#include "engine/render/draw_list.h"
#include "engine/render/renderer.h"

namespace ash {

class World;
class Camera;
class RenderComponent;
struct UICanvasBatch;

class RenderSystem {
public:
    /// Hooks into `world`'s Render phase; `renderer` null means a NullRenderer. The newest system
    /// is the current one; it unhooks when destroyed.
    explicit RenderSystem(World& world, std::unique_ptr<Renderer> renderer = nullptr);
    ~RenderSystem();
    RenderSystem(const RenderSystem&) = delete;
    RenderSystem& operator=(const RenderSystem&) = delete;

    static RenderSystem* Current();

    Renderer& renderer() { return *renderer_; }
    /// Replaces the backend (owned by the system from now on).
    void SetRenderer(std::unique_ptr<Renderer> renderer);
    /// The backend as a NullRenderer, or null when it is another kind (tests).
    NullRenderer* nullRenderer() { return dynamic_cast<NullRenderer*>(renderer_.get()); }

    /// Builds the draw list from the scene as it is now.
    const RenderFrame& BuildFrame();
    /// Builds and draws a frame now (the Render phase does this every frame).
    void RenderNow();
    /// The last frame built.
    const RenderFrame& lastFrame() const { return frame_; }

    /// Writes the last drawn frame as a PNG file. With a backend that keeps no pixels (the null
    /// renderer) the scene as it is now is drawn once by a software renderer first. False, with a
    /// logged reason, when there is no render system or the file cannot be written.
    static bool WriteScreenshot(const std::string& path);

private:
    struct SortItem {
        int layer, order;
        float distance;
        uint64_t serial;
        const RenderComponent* renderer;
        const UICanvasBatch* batch;
    };
    void AddPass(Camera* camera, int rank);

    World& world_;
    std::unique_ptr<Renderer> renderer_;
    RenderSystem* previous_ = nullptr;
    uint64_t hook_ = 0;
    RenderFrame frame_;
    std::vector<SortItem> items_;
    std::vector<Camera*> cameras_;
};

}  // namespace ash
