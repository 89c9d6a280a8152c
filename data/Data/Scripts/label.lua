-- The lines that stand over the race (the race messages, the bonus line, the hints and the
-- achievements) are printed on a panel of their own, centred across the window and as wide as the
-- text with a margin: never a word floating over the track. A script takes this table with
-- dofile. The layouts hide each panel at load and put its text a margin inside it.

local Label = {}

-- The panel's margin either side of the text, in layout units of the 1024 x 768 screen.
local MARGIN = 16

-- Prints `text` (with `key` set, the text of that key of the text table) into the text entry
-- `textName` of the interface, centred across the window, and fits the window `panelName` behind
-- it; an empty text hides the panel. Returns the printed width in pixels.
function Label.Show(ui, textName, panelName, text, key)
    local width
    if key then
        width = SetTextString(ui, textName, text or "")
    else
        width = SetText(ui, textName, text or "")
    end
    width = width or 0
    if width <= 0 then
        SetWindowVisible(ui, panelName, false)
        UpdateInterfaceBuffers(ui)
        return 0
    end
    local screenWidth, screenHeight = GetScreenResolution()
    local scale = screenHeight / 768
    local offset = (screenWidth - 1024 * scale) / 2
    -- Texts stand before the interface's horizontal offset, windows after it.
    local _, textY = GetTextPosition(ui, textName)
    local textX = 512 * scale - width / 2
    SetTextPosition(ui, textName, textX, textY)
    local _, panelY = GetWindowPosition(ui, panelName)
    local _, panelHeight = GetWindowSize(ui, panelName)
    local margin = MARGIN * scale
    SetWindowPosition2(ui, panelName, offset + textX - margin, panelY)
    SetWindowSize(ui, panelName, width + 2 * margin, panelHeight)
    SetWindowVisible(ui, panelName, true)
    UpdateInterfaceBuffers(ui)
    return width
end

-- Clears the text and hides its panel.
function Label.Hide(ui, textName, panelName)
    return Label.Show(ui, textName, panelName, "")
end

return Label
