-- An error raised by the file itself ends the run with status 1 and its traceback.
local function load_config()
    error("config table missing")
end
load_config()
