local found, words = 0, 0
for pass = 1, 10 do
  local parts = {}
  for c = 0, 1999 do
    parts[#parts + 1] = "line " .. c .. " alpha beta gamma " .. (c % 7) .. "\r\n"
  end
  local buf = table.concat(parts)
  local size = #buf
  local offset = 1
  while offset <= size do
    local e = string.find(buf, "\r\n", offset, true)
    local line = string.sub(buf, offset, e - 1)
    offset = e + 2
    if string.find(line, "gamma 3", 1, true) then found = found + 1 end
    words = words + 1
    for k = 1, #line do
      if string.byte(line, k) == 32 then words = words + 1 end
    end
  end
end
