--[[
Logic/Proto.lua: the sample game's messages and how they are framed.

A message on the wire (both directions):
  bytes 0-1  L = length of what follows (id + payload), unsigned 16-bit, big-endian
  bytes 2-3  message id, unsigned 16-bit, big-endian
  bytes 4..  payload, written with ByteBuffer (integers little-endian, strings as a
             little-endian 16-bit byte count and the UTF-8 bytes)

The client cuts incoming bytes into messages by L and hands each one to Network.OnSocket(id, buf)
with `buf` positioned after the id. Outgoing bytes are written unchanged, so the scripts write L
and the id themselves (Proto.Send below). The ids match tools/sample_server.
]]

Proto = {
    Error = 1000,          -- server: int offending id, string reason
    Login = 1001,          -- string account, string token, string client version
    LoginReply = 1002,     -- int result (0 ok), int user id, string nickname, string notice
    Ping = 1003,           -- int sequence number
    Pong = 1004,           -- int sequence number, long server time (ms)
    EnterCity = 1005,      -- string scene name
    CityInfo = 1006,       -- string scene name, int players online, string greeting
    LeaveCity = 1007,      -- (empty)
    LeaveCityReply = 1008, -- int result
    Logout = 1009,         -- (empty)
    LogoutReply = 1010,    -- (empty); the server then closes the connection
}

local function be16(n)
    return string.char(math.floor(n / 256) % 256, n % 256)
end

--- Sends message `id`; `write(buffer)` writes the payload into a ByteBuffer (may be nil).
function Proto.Send(id, write)
    local body = ByteBuffer.New()
    if write then write(body) end
    local payload = body:ToBytes()
    body:Close()
    local frame = ByteBuffer.New()
    frame:WriteBuffer(be16(#payload + 2) .. be16(id))
    frame:WriteBuffer(payload)
    -- SendMessage writes the bytes as they are and closes the buffer.
    LuaHelper.GetNetManager():SendMessage(frame)
end
