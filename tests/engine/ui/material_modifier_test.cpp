// The look a material gives a 2D draw: which shaders draw grey, and how far.

#include <gtest/gtest.h>

#include <cmath>

#include "engine/render/draw_list.h"
#include "engine/ui/material_modifier.h"

namespace ash::test {
namespace {

TEST(MaterialLook, ShadersAndAmountsGiveTheirGreyLook) {
    struct Case {
        const char* shader;  // null: no material
        bool setAmount;
        float amount;
        bool grey;
        float greyAmount;
    };
    const Case cases[] = {
        {nullptr, false, 0, false, 1},
        {"Effect/SimpleBW", false, 0, true, 1},
        {"Effect/Grey", false, 0, true, 1},  // no _Amount: all the way
        {"Effect/Grey", true, 0, false, 1},
        {"Effect/Grey", true, 0.25f, true, 0.25f},
        {"Effect/Grey", true, 3, true, 1},
        {"Effect/Grey", true, -1, false, 1},
        {"Effect/Grey", true, std::nanf(""), false, 1},
        {"Effect/OldFilm", false, 0, false, 1},  // a full-screen effect only
        {"UI/Default", true, 0.5f, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.shader ? c.shader : "(none)") + " " + std::to_string(c.amount));
        std::shared_ptr<Material> m;
        if (c.shader) {
            m = std::make_shared<Material>(c.shader);
            if (c.setAmount) m->SetFloat("_Amount", c.amount);
        }
        DrawCommand cmd;
        cmd.grey = true, cmd.greyAmount = 0.5f;  // what an earlier material left
        ApplyMaterialLook(m.get(), cmd);
        EXPECT_EQ(cmd.grey, c.grey);
        EXPECT_FLOAT_EQ(cmd.greyAmount, c.greyAmount);
    }
}

}  // namespace
}  // namespace ash::test
