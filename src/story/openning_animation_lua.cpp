// Script binding of the page animation component:
//
//   go:GetComponent("OpenningAnimation"):StartOpeningAnimationFromUI(function() end)
//   page:FastFinishOpenningAnimation()

#include "story/openning_animation.h"
#include "script/bind/bind.h"

// Lets scripts start, fast-finish and silence a page animation and ask whether it is playing. The
// steps are not bound, so scripts play what the component was loaded with. Both start methods go
// through lambdas that move the script's callback into the call.
ASH_BIND_MODULE(OpenningAnimation) {
    reg.Class<OpenningAnimation, ash::Behaviour>("OpenningAnimation")
        .Field("canotSkip", &OpenningAnimation::canotSkip)
        .Property("isPlaying", &OpenningAnimation::isPlaying)
        .Method("StartOpeningAnimation", [](OpenningAnimation& a, std::function<void()> cb) { a.StartOpeningAnimation(std::move(cb)); })
        .Method("StartOpeningAnimationFromUI",
                [](OpenningAnimation& a, std::function<void()> cb) { a.StartOpeningAnimationFromUI(std::move(cb)); })
        .Method("FastFinishOpenningAnimation", &OpenningAnimation::FastFinishOpenningAnimation)
        .Method("StopStoryAudio", &OpenningAnimation::StopStoryAudio);
}
