/*
 * Checks the translation of offer errors with a table of offers; the function is static and looks
 * at the offer alone, so no router is needed.
 */
#include "client/router_controller.h"

#include <gtest/gtest.h>

namespace client {

TEST(RouterControllerTest, OfferErrorsMapToRouterCodes)
{
    using Offer = proto::ConnectionOffer;
    using Error = RouterController::Error;
    // The cast value 77 reaches the function's default branch, and SUCCESS with the role HOST
    // covers an offer made to the wrong side.
    struct Case
    {
        Offer::ErrorCode error_code;
        Offer::PeerRole peer_role;
        int32_t code;
    } cases[] = {
        { Offer::UNKNOWN_ERROR, Offer::CLIENT, Error::UNKNOWN_ERROR },
        { Offer::PEER_NOT_FOUND, Offer::CLIENT, Error::PEER_NOT_FOUND },
        { Offer::ACCESS_DENIED, Offer::CLIENT, Error::ACCESS_DENIED },
        { Offer::KEY_POOL_EMPTY, Offer::CLIENT, Error::KEY_POOL_EMPTY },
        { Offer::VERSION_DENIED, Offer::CLIENT, Error::VERSION_DENIED },
        { static_cast<Offer::ErrorCode>(77), Offer::CLIENT, Error::UNKNOWN_ERROR },
        { Offer::SUCCESS, Offer::HOST, Error::UNKNOWN_ERROR },
    };
    for (const Case& c : cases)
    {
        Offer offer;
        offer.set_error_code(c.error_code);
        offer.set_peer_role(c.peer_role);
        // The printed offer code tells which row failed.
        EXPECT_EQ(RouterController::routerCodeForOffer(offer), c.code) << c.error_code;
    }
}

} // namespace client
