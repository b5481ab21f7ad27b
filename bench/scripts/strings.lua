s = ""
for i = 0, 999999 do
  s = "item" .. i .. ";"
end
